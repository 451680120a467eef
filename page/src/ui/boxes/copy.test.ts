// @vitest-environment happy-dom
import { describe, expect, it, vi } from 'vitest';
import type { StreamRequest } from '../../bridge/transport';
import { fakeTransport, mount, sealed, settle, type Mounted } from '../testing';

const IS = '\u3000';
const SKEL = [`${IS}${IS}甲在第一段里慢慢地说了一句话。`, `${IS}${IS}【】`, `${IS}${IS}乙在第二段里慢慢地说了一句话。`, `${IS}${IS}【】`].join('\n');
const OUTPUT = [`${IS}${IS}甲在第一段里慢慢地说了一句话。`, '模型一', `${IS}${IS}乙在第二段里慢慢地说了一句话。`, '模型二', '模型三'].join('\n');
const META = JSON.stringify({ params: { p1: '前一', p2: '前二', skel: SKEL } });
const toast = (m: Mounted) => [m.byId('toast').textContent, m.byId('toast').className];
const copied = (m: Mounted) => vi.mocked(m.fake.shell.copyText).mock.calls.map((c) => c[0]);

async function withResult() {
  const fake = fakeTransport();
  vi.mocked(fake.shell.listResults).mockResolvedValue([
    { day: '2026-03-08', files: [{ name: 'a.txt', chars: 3, has_meta: true, tokens: null }] },
  ]);
  vi.mocked(fake.shell.readResult).mockResolvedValue({ text: OUTPUT, meta: META });
  const m = await mount({ fake, storage: { 'quil.example.seeded': '1', 'quil.key': sealed('qm-abcdefghijkl') } });
  await m.controller.actions.viewResult('2026-03-08', 'a.txt');
  return m;
}

describe('复制', () => {
  it.each([
    ['btn-copy-rinput', (t: string) => t.startsWith('前章1:\n前一') && t.includes(SKEL)],
    ['btn-copy-rpure', (t: string) => t === '模型一\n模型二\n模型三'],
    ['btn-copy-rout', (t: string) => t === OUTPUT],
  ])('%s puts that pane of the opened result on the clipboard', async (id, holds) => {
    const m = await withResult();
    await m.click(id);
    expect(copied(m)).toHaveLength(1);
    expect(holds(copied(m)[0]!)).toBe(true);
    expect(toast(m)[1]).toBe('toast');
    expect(toast(m)[0]).toMatch(/^已复制 \d+ 字$/);
  });

  it('copies the output of a run, and says so when there is none', async () => {
    const fake = fakeTransport();
    let stream: StreamRequest | null = null;
    vi.mocked(fake.shell.stream).mockImplementation(async (req) => void (stream = req));
    const m = await mount({ fake, storage: { 'quil.example.seeded': '1', 'quil.key': sealed('qm-abcdefghijkl') } });
    await m.click('btn-copy-out');
    expect([copied(m), toast(m)]).toEqual([[], ['没有可复制的内容', 'toast']]);
    m.type('ta-p1', '甲');
    m.type('ta-p2', '乙');
    m.type('ta-skel', SKEL);
    await m.click('btn-start');
    (stream as StreamRequest | null)?.onChunk(`data: ${JSON.stringify({ choices: [{ delta: { content: '写到一半' } }] })}\n\n`);
    await m.click('btn-copy-out');
    expect([copied(m), toast(m)]).toEqual([['写到一半'], ['已复制 4 字', 'toast']]);
  });

  it('shows the shell refusing the clipboard as an error', async () => {
    const m = await withResult();
    vi.mocked(m.fake.shell.copyText).mockRejectedValue('无法复制：没有可用的剪贴板');
    await m.click('btn-copy-rout');
    expect(toast(m)).toEqual(['无法复制：没有可用的剪贴板', 'toast err']);
  });

  it('Ctrl+A inside the output selects the output alone', async () => {
    const m = await withResult();
    const out = m.byId('out-text');
    out.textContent = '输出的全文';
    out.focus();
    const event = new KeyboardEvent('keydown', { key: 'a', ctrlKey: true, bubbles: true, cancelable: true });
    out.dispatchEvent(event);
    await settle();
    expect(event.defaultPrevented).toBe(true);
    expect(document.getSelection()?.toString()).toBe('输出的全文');
  });
});
