// Web addresses open in the user's browser through the backend, never in the page's own view.
import { errorText, type Transport } from '../bridge/transport';
import { deployment } from '../deployment';
import type { ToastKind } from './context';

// The service's pages on its web origin.
const WEB_ORIGIN = 'https://' + deployment.webDomain;
export const SERVICE_PAGES = {
  console: WEB_ORIGIN + '/console',
  site: WEB_ORIGIN + '/',
  terms: WEB_ORIGIN + '/terms',
  privacy: WEB_ORIGIN + '/privacy',
  status: WEB_ORIGIN + '/status',
} as const;

export const CANNOT_OPEN_HERE = '当前环境无法打开浏览器，请手动访问 ';
export const CANNOT_OPEN = '无法打开浏览器，请手动访问 ';
// How the backend's text starts when the system could not open the address.
const OPENER_FAILED = '打开浏览器失败：';

export function createOpenExternal(
  transport: Transport,
  toast: (text: string, kind?: ToastKind) => void,
): (url: string) => Promise<null> {
  return async (url) => {
    if (!transport.openUrl) {
      toast(CANNOT_OPEN_HERE + url, 'err');
      return null;
    }
    try {
      await transport.openUrl(url);
    } catch (reason) {
      // The address is what the writer can act on. A refusal of the address stays unsaid; a
      // system without a program to open it is told as the details.
      const text = errorText(reason);
      toast(CANNOT_OPEN + url + (text.startsWith(OPENER_FAILED) ? '\n' + text : ''), 'err');
    }
    return null;
  };
}

// A link whose click goes to the browser instead of navigating the page.
export function routeLinkClicks(link: HTMLAnchorElement, open: (url: string) => unknown): void {
  link.addEventListener('click', (event) => {
    event.preventDefault();
    void open(link.getAttribute('href') ?? '');
  });
}
