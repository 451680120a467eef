import { chooseTransport } from './bridge/transport';

// A minimal boot until the page controller lands: it proves the bridge is reachable.
const transport = chooseTransport(window as unknown as Record<string, unknown>);
const app = document.getElementById('app');
if (app) {
  const heading = document.createElement('h1');
  heading.textContent = 'Quillmere小说文本超分辨率';
  // The start-up benchmark waits for this element's first drawing (element timing).
  heading.setAttribute('elementtiming', 'first-screen');
  const status = document.createElement('p');
  status.id = 'boot-status';
  status.textContent = 'resultsDir' in transport ? '已连接桌面客户端' : '未在桌面客户端中运行';
  app.replaceChildren(heading, status);
}
// Exposed for diagnostics and the end-to-end tests, which drive the real transport.
(window as unknown as { quillmereTransport: unknown }).quillmereTransport = transport;
