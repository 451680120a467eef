// @vitest-environment happy-dom
import { describe, expect, it, vi } from 'vitest';
import type { StreamRequest } from '../../../bridge/transport';
import { DRAFT_PAUSE_MS } from '../../../drafts/drafts';
import { fakeTransport, mount, sealed, settle, type Mounted } from '../../testing';

const KEY = 'qm-abcdefghijkl';
const DRAFT = { p1: '甲章', p2: '乙章', skel: '# 丙\n【】', hollow: '整章' };
const value = (m: Mounted, id: string) => m.byId<HTMLTextAreaElement>(id).value;
const shown = (m: Mounted) => ({
  p1: value(m, 'ta-p1'),
  p2: value(m, 'ta-p2'),
  skel: value(m, 'ta-skel'),
  hollow: value(m, 'ta-hollow'),
});
const frame = (content: string) => `data: ${JSON.stringify({ choices: [{ delta: { content } }] })}\n\n`;

async function mounted(draft: typeof DRAFT | null, storage: Record<string, string> = {}) {
  const fake = fakeTransport();
  vi.mocked(fake.shell.loadDraft).mockResolvedValue({ draft, set_aside: null });
  const m = await mount({ fake, storage: { 'quil.key': sealed(KEY), ...storage } });
  return m;
}

// Starts a run, lets some text arrive, then asks the page to close as the shell does.
async function closeDuringRun(m: Mounted) {
  const request = vi.mocked(m.fake.shell.onCloseRequested).mock.calls[0]?.[0] as () => void;
  let stream: StreamRequest | null = null;
  vi.mocked(m.fake.shell.stream).mockImplementation(async (req) => void (stream = req));
  for (const [id, text] of Object.entries({ 'ta-p1': '甲', 'ta-p2': '乙', 'ta-skel': '丙\n【】' })) {
    m.type(id, text);
  }
  await m.click('btn-start');
  (stream as StreamRequest | null)?.onChunk(frame('半截'));
  request();
  await settle();
}

describe('the draft in the 超分 pane', () => {
  it('is restored on a first start and the preset does not replace it', async () => {
    const m = await mounted(DRAFT);
    await vi.waitFor(() => expect(shown(m)).toEqual(DRAFT));
    // The preset would be in by the time its flag is set; it is never set.
    await new Promise((resolve) => setTimeout(resolve, 50));
    await settle();
    expect(shown(m)).toEqual(DRAFT);
    expect(m.data.has('quil.example.seeded')).toBe(false);
  });

  it('saves typing, fills and clears after the pause, once for the same texts', async () => {
    vi.useFakeTimers();
    try {
      const m = await mounted(null, { 'quil.example.seeded': '1' });
      m.type('ta-p1', '新的一章');
      m.type('ta-hollow', '整章正文');
      vi.advanceTimersByTime(DRAFT_PAUSE_MS);
      await settle();
      m.byId('tab-results').click();
      m.byId('tab-continue').click();
      vi.advanceTimersByTime(DRAFT_PAUSE_MS);
      await settle();
      m.byId('btn-clear').click();
      vi.advanceTimersByTime(DRAFT_PAUSE_MS);
      await settle();
      expect(vi.mocked(m.fake.shell.saveDraft).mock.calls.map((c) => c[0])).toEqual([
        { p1: '新的一章', p2: '', skel: '', hollow: '整章正文' },
        { p1: '', p2: '', skel: '', hollow: '' },
      ]);
    } finally {
      vi.useRealTimers();
    }
  });

  it('answers a close request once the stopped run and the draft are saved', async () => {
    const m = await mounted(null, { 'quil.example.seeded': '1' });
    await closeDuringRun(m);
    const ops = m.fake.ops().filter((op) => ['cancel', 'saveResult', 'saveDraft', 'closeReady'].includes(op));
    expect(ops.slice(ops.indexOf('cancel'))).toEqual(['cancel', 'saveResult', 'saveDraft', 'closeReady']);
    expect(m.fake.calls.at(-1)?.args).toEqual([null]);
    expect(m.controller.state.streaming).toBe(false);
  });

  it('keeps the window open with the error in the notice line when the save fails', async () => {
    const m = await mounted(null, { 'quil.example.seeded': '1' });
    vi.mocked(m.fake.shell.saveResult).mockRejectedValue('磁盘已满');
    await closeDuringRun(m);
    expect(m.fake.calls.at(-1)).toEqual({ op: 'closeReady', args: ['保存失败：磁盘已满'] });
    expect(m.byId('finish-notice').textContent).toBe('保存失败：磁盘已满');
    expect(m.byId('finish-notice').className).toBe('notice err');
  });
});
