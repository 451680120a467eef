// @vitest-environment happy-dom
import { describe, expect, it, vi } from 'vitest';
import { withPlainCause } from '../bridge/desktop';
import type { StreamRequest } from '../bridge/transport';
import { fakeTransport, mount, sealed, settle, type Mounted } from './testing';

const RAW = "网络错误：Failed to connect to 127.0.0.1 port 1 after 0 ms: Couldn't connect to server";
const PLAIN = '无法连接代理 127.0.0.1:1：代理没有响应，检查代理设置或停用代理';
const DEAD_PROXY = `${RAW}\n${PLAIN}`;

// The line's own text and its details line.
const shown = (m: Mounted, id: string) => {
  const node = m.byId(id);
  const details = node.querySelector('.details');
  return [details ? node.firstChild?.textContent : node.textContent, details?.textContent ?? null];
};

describe('failures in plain words', () => {
  it.each([
    ['a network failure', '连接失败：', DEAD_PROXY, `连接失败：${PLAIN}\n${RAW}`],
    ['a text without a plain cause', '连接失败：', 'HTTP 400：输入过长', '连接失败：HTTP 400：输入过长'],
  ])('%s', (_name, prefix, text, composed) => {
    expect(withPlainCause(prefix, text)).toBe(composed);
  });

  it.each([
    ['the proxy test', 'btn-test-proxy', 'proxy-result'],
    ['the address test', 'btn-test-base', 'base-status'],
  ])('%s shows the plain cause with the library text beneath', async (_name, button, line) => {
    const fake = fakeTransport();
    fake.reply('GET /v1/models', new Error(DEAD_PROXY));
    const m = await mount({ fake });
    m.type('input-proxy-host', '127.0.0.1');
    m.type('input-proxy-port', '1');
    await m.click(button);
    expect(shown(m, line)).toEqual([`连接失败：${PLAIN}`, RAW]);
  });

  it('a run cut by the network ends with the plain cause in the error style', async () => {
    const fake = fakeTransport();
    let stream: StreamRequest | null = null;
    vi.mocked(fake.shell.stream).mockImplementation(async (req) => void (stream = req));
    const m = await mount({ fake, storage: { 'quil.example.seeded': '1', 'quil.key': sealed('qm-abcdefghijkl') } });
    m.type('ta-p1', '甲');
    m.type('ta-p2', '乙');
    m.type('ta-skel', '丙\n【】');
    await m.click('btn-start');
    (stream as StreamRequest | null)?.onEnd({ error: DEAD_PROXY });
    await settle();
    expect(shown(m, 'finish-notice')).toEqual([`生成中断（finish=error）：${PLAIN}`, RAW]);
    expect(m.byId('finish-notice').className).toBe('notice err');
  });

  it('the toast shows the plain cause first', async () => {
    const m = await mount();
    m.controller.toast(withPlainCause('', DEAD_PROXY), 'err');
    expect(shown(m, 'toast')).toEqual([PLAIN, RAW]);
    m.controller.toast('已保存');
    expect(shown(m, 'toast')).toEqual(['已保存', null]);
  });
});
