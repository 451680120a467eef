// @vitest-environment happy-dom
// What the 超分 tab shows of a run beyond its text: the tab's mark and the title while it streams,
// the status line for screen readers, the error look of a failed run's notice, the fold of the
// hollowing box across starts, and the writer's count of each input.
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { StreamRequest } from '../../../bridge/transport';
import { NOTICE_STOPPED } from '../../../engine/run';
import { fakeTransport, mount, sealed, settle, type Mounted } from '../../testing';
import { RUNNING_TITLE } from '../../running';

const IS = '\u3000';

afterEach(() => {
  vi.useRealTimers();
});

async function started(storage: Record<string, string> = {}) {
  const fake = fakeTransport();
  fake.json('GET /v1/me', 200, { label: '小明', balance_usd: 1 });
  return mount({
    fake,
    storage: { 'quil.example.seeded': '1', 'quil.key': sealed('qm-abcdefghijkl'), ...storage },
  });
}

async function startRun(m: Mounted) {
  const captured: { current: StreamRequest | null } = { current: null };
  vi.mocked(m.fake.shell.stream).mockImplementation(async (req: StreamRequest) => {
    captured.current = req;
  });
  m.type('ta-p1', '第一章\n甲');
  m.type('ta-p2', '第二章\n乙');
  m.type('ta-skel', `# 第三章\n${IS}${IS}丙\n${IS}${IS}【】`);
  await m.click('btn-start');
  return captured.current as StreamRequest;
}

const frame = (content: string) => `data: ${JSON.stringify({ choices: [{ delta: { content } }] })}\n\n`;

describe('a run that streams', () => {
  it('marks the 超分 tab and the title while it streams, and gives both back after', async () => {
    const m = await started();
    document.title = 'Quillmere小说文本超分辨率';
    const tab = m.byId('tab-continue');
    const stream = await startRun(m);
    expect(tab.hasAttribute('data-running')).toBe(true);
    expect(tab.textContent).toBe('超分');
    expect(document.title).toBe(RUNNING_TITLE + 'Quillmere小说文本超分辨率');
    // Another tab shown meanwhile keeps the mark.
    await m.click('tab-results');
    expect(tab.hasAttribute('data-running')).toBe(true);
    stream.onChunk(frame('写好了'));
    stream.onEnd({ id: stream.id, status: 200, error: null });
    await settle();
    expect(tab.hasAttribute('data-running')).toBe(false);
    expect(tab.className).toBe('tab');
    expect(document.title).toBe('Quillmere小说文本超分辨率');
  });

  it('tells screen readers the start and the end, not every piece of text', async () => {
    const m = await started();
    expect(m.byId('out-text').getAttribute('aria-live')).toBe('off');
    const status = m.byId('run-status');
    expect(status.getAttribute('aria-live')).toBe('polite');
    const stream = await startRun(m);
    expect(status.textContent).toBe('开始生成');
    stream.onChunk(frame('甲乙丙'));
    stream.onChunk(frame('\n丁'));
    expect(status.textContent).toBe('开始生成');
    stream.onEnd({ id: stream.id, status: 200, error: null });
    await settle();
    expect(status.textContent).toBe('生成结束，共 4 字');
  });

  it.each([
    ['a stream that fails', (s: StreamRequest) => s.onEnd({ id: s.id, status: 0, error: '网络错误：连接被重置' }), '生成中断（finish=error）：网络错误：连接被重置', true],
    ['a stop', async (_s: StreamRequest, m: Mounted) => m.click('btn-stop'), NOTICE_STOPPED, false],
  ])('%s leaves its notice in the %s look', async (_name, end, notice, isError) => {
    const m = await started();
    const stream = await startRun(m);
    stream.onChunk(frame('半截'));
    await end(stream, m);
    await settle();
    const line = m.byId('finish-notice');
    expect(line.textContent).toBe(notice);
    expect(line.classList.contains('err')).toBe(isError);
    expect(m.byId('run-status').textContent).toBe(notice);
  });

  it('a warning after an error takes the error look off again', async () => {
    const m = await started();
    const stream = await startRun(m);
    stream.onEnd({ id: stream.id, status: 0, error: '网络错误：断了' });
    await settle();
    expect(m.byId('finish-notice').classList.contains('err')).toBe(true);
    m.type('ta-p1', '');
    await m.click('btn-start');
    expect(m.byId('finish-notice').classList.contains('err')).toBe(false);
    expect(m.byId('finish-notice').className).toBe('notice');
  });
});

describe('the hollowing box folds', () => {
  it('folds to its heading, and stays folded at the next start', async () => {
    const first = await started();
    const card = first.byId('hollow-card');
    expect(card.classList.contains('folded')).toBe(false);
    expect(first.byId('btn-hollow-fold').getAttribute('aria-expanded')).toBe('true');
    await first.click('btn-hollow-fold');
    expect(card.classList.contains('folded')).toBe(true);
    expect(first.byId('btn-hollow-fold').textContent).toBe('展开');
    expect(first.data.get('quil.hollow_folded')).toBe('1');

    const second = await started({ 'quil.hollow_folded': '1' });
    expect(second.byId('hollow-card').classList.contains('folded')).toBe(true);
    expect(second.byId('btn-hollow-fold').getAttribute('aria-expanded')).toBe('false');
    await second.click('btn-hollow-fold');
    expect(second.byId('hollow-card').classList.contains('folded')).toBe(false);
    expect(second.data.has('quil.hollow_folded')).toBe(false);
  });

  it('keeps the Part’s heading and controls inside the card', async () => {
    const m = await started();
    const card = m.byId('hollow-card');
    expect(card.querySelector('.sbox-title')?.textContent).toBe('对此章节不满意？仅保留四分之一内容以准备超分');
    for (const id of ['ta-hollow', 'btn-hollow', 'btn-hollow-to-skel', 'hollow-stat', 'hollow-preview']) {
      expect(card.contains(m.byId(id))).toBe(true);
    }
  });
});

describe('the writer’s count of each input', () => {
  it('shows 字 beside the token count once the edits pause, also when the count request fails', async () => {
    vi.useFakeTimers();
    const m = await started();
    m.fake.json('POST /v1/tokenize', 500, { error: { message: '坏了' } });
    m.type('ta-p1', `${IS}${IS}${'字'.repeat(1500)}\n`);
    m.type('ta-skel', '𠀀【】');
    vi.advanceTimersByTime(399);
    expect(m.byId('chars-ta-p1').textContent).toBe('');
    vi.advanceTimersByTime(1);
    await settle();
    expect(['chars-ta-p1', 'chars-ta-p2', 'chars-ta-skel'].map((id) => m.byId(id).textContent)).toEqual([
      '1,500 字',
      '',
      '3 字',
    ]);
    const head = m.byId('chars-ta-p1').parentElement as HTMLElement;
    expect(head.lastElementChild).toBe(m.byId('tok-ta-p1'));
  });
});

describe('shortcuts in the tooltips', () => {
  it('names Ctrl+Enter on 开始超分 and Esc on 停止', async () => {
    const m = await started();
    expect(m.byId('btn-start').title).toContain('Ctrl+Enter');
    expect(m.byId('btn-stop').title).toContain('Esc');
  });
});
