// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { ResultDay } from '../../../bridge/transport';
import { NO_METADATA } from '../../../engine/result-view';
import { fakeTransport, mount, settle, type Mounted } from '../../testing';
import { LIST_BATCH } from '.';

afterEach(() => {
  vi.useRealTimers();
});

const IS = '\u3000';
const DAYS: ResultDay[] = [
  {
    day: '2026-03-08',
    files: [
      { name: 'quillmerev4-101500.txt', chars: 12345, has_meta: true, tokens: 6789 },
      { name: 'quillmerev4-090000.txt', chars: 10, has_meta: true, tokens: 0 },
    ],
  },
  { day: '2026-03-07', files: [{ name: 'notes.md', chars: 3, has_meta: false, tokens: null }] },
];

const SKEL = [`${IS}${IS}甲在第一段里慢慢地说了一句话。`, `${IS}${IS}【】`, `${IS}${IS}乙在第二段里慢慢地说了一句话。`, `${IS}${IS}【】`].join('\n');
const OUTPUT = [`${IS}${IS}甲在第一段里慢慢地说了一句话。`, '模型一', `${IS}${IS}乙在第二段里慢慢地说了一句话。`, '模型二', '模型三'].join('\n');
const META = JSON.stringify({
  params: { p1: '前一', p2: '前二', skel: SKEL },
  request: { model: 'ngram' },
  generation: { prompt_tokens: 1234, completion_tokens: 56, cost_usd: 0.5, finish: 'stop', wall_ms: 1400 },
});

const manyResults = (count: number): ResultDay[] => [
  {
    day: '2026-03-09',
    files: Array.from({ length: count }, (_, i) => ({
      name: `r${String(i).padStart(4, '0')}.txt`,
      chars: i,
      has_meta: false,
      tokens: null,
    })),
  },
];

async function withListing(days: ResultDay[] = DAYS) {
  const fake = fakeTransport();
  vi.mocked(fake.shell.listResults).mockResolvedValue(days);
  const m = await mount({ fake, storage: { 'quil.example.seeded': '1' } });
  return m;
}

const items = (m: Mounted) =>
  [...m.byId('results-list').querySelectorAll<HTMLElement>('.ritem')].map((item) => [
    item.className,
    item.dataset.day,
    item.dataset.name,
    item.querySelector('.rname')?.textContent,
    item.querySelector('.rchars')?.textContent,
  ]);
const text = (m: Mounted, id: string) => m.byId(id).textContent;
const toast = (m: Mounted) => (m.byId('toast').hidden ? null : [m.byId('toast').textContent, m.byId('toast').className]);

describe('results list', () => {
  it('draws the days with their counts and the items in the order given, at start-up', async () => {
    const m = await withListing();
    const headings = [...m.byId('results-list').querySelectorAll('.rday-t')].map((h) => h.textContent);
    expect(headings).toEqual(['2026-03-08（2）', '2026-03-07（1）']);
    expect(items(m)).toEqual([
      ['ritem', '2026-03-08', 'quillmerev4-101500.txt', 'quillmerev4-101500', '12,345 字 · 6,789 tok'],
      ['ritem', '2026-03-08', 'quillmerev4-090000.txt', 'quillmerev4-090000', '10 字 · 0 tok'],
      ['ritem', '2026-03-07', 'notes.md', 'notes.md', '3 字'],
    ]);
  });

  it.each([
    ['an empty listing', async () => [], '还没有成果'],
    ['a refused listing', async () => Promise.reject('成果文件夹必须是绝对路径：out'), '成果文件夹必须是绝对路径：out'],
  ])('shows one hint line for %s', async (_name, answer, hint) => {
    const fake = fakeTransport();
    vi.mocked(fake.shell.listResults).mockImplementation(answer as () => Promise<ResultDay[]>);
    const m = await mount({ fake, storage: { 'quil.example.seeded': '1' } });
    expect([...m.byId('results-list').children].map((c) => [c.className, c.textContent])).toEqual([['hint', hint]]);
  });

  it('draws a long listing a batch per task, the newest drawing winning', async () => {
    vi.useFakeTimers();
    const m = await withListing(manyResults(LIST_BATCH * 2 + 5));
    expect(items(m)).toHaveLength(LIST_BATCH);
    vi.advanceTimersByTime(0);
    expect(items(m)).toHaveLength(LIST_BATCH * 2);
    vi.mocked(m.fake.shell.listResults).mockResolvedValue(DAYS);
    await m.controller.actions.refreshResults?.(false);
    vi.runAllTimers();
    expect(items(m)).toHaveLength(3);
  });

  it('draws only the blocks near the view, and more as the list scrolls', async () => {
    vi.useFakeTimers();
    const m = await withListing(manyResults(LIST_BATCH * 10));
    const list = m.byId('results-list');
    // A list 600 px high whose blocks stand 3,000 px apart from its top, less its scroll.
    Object.defineProperty(list, 'clientHeight', { value: 600 });
    vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function (this: HTMLElement) {
      if (this === list) return new DOMRect(0, 0, 250, 600);
      const block = [...list.querySelectorAll('.rbatch')].indexOf(this);
      return block < 0 ? new DOMRect() : new DOMRect(0, block * 3000 - list.scrollTop, 250, 3000);
    });
    await m.controller.actions.refreshResults(false);
    vi.runAllTimers();
    expect(items(m)).toHaveLength(LIST_BATCH);
    // The blocks not drawn keep the list's length: each stands for its count of items.
    const waiting = [...list.querySelectorAll<HTMLElement>('.rbatch.rpending')];
    expect(waiting.map((b) => b.style.height)).toEqual(Array(9).fill(`${LIST_BATCH * 56}px`));
    list.scrollTop = 2500;
    list.dispatchEvent(new Event('scroll'));
    vi.runAllTimers();
    expect(items(m).map((i) => i[2])).toEqual(manyResults(LIST_BATCH * 2)[0]?.files.map((f) => f.name));
    vi.restoreAllMocks();
  });

  it.each([
    ['a finished chapter', { title: '第三章 雨夜', finish: 'stop' }, ['第三章 雨夜', '', []]],
    ['a stopped run', { title: '第三章', finish: 'client_abort' }, ['第三章', '', ['已停止']]],
    ['a run cut at the limit', { finish: 'length', truncated: true }, [null, '', ['到上限截断']]],
    ['a failed run', { finish: 'error' }, [null, '', ['失败']]],
    ['a merged chapter', { title: '第三章', kind: 'merged' }, ['第三章', '', ['合并']]],
    ['a rerun of one gap', { title: '第三章', kind: 'gap', finish: 'client_abort' }, ['第三章', '', ['已停止', '重写一段']]],
    ['a continuation', { kind: 'continue' }, [null, '', ['续写']]],
    ['a self-test', { kind: 'self_test' }, [null, '', ['自测']]],
    ['the writer own title', { own_title: '定稿', title: '第三章' }, ['定稿第三章', '第三章', []]],
  ] as const)('shows %s with its title and marks, its name kept', async (_label, members, [title, chapter, marks]) => {
    const file = { name: 'quillmerev4-101500.txt', chars: 12, has_meta: true, tokens: 3, ...members };
    const m = await withListing([{ day: '2026-03-08', files: [file] }]);
    const item = m.byId('results-list').querySelector<HTMLElement>('.ritem')!;
    expect(items(m)).toEqual([['ritem', '2026-03-08', 'quillmerev4-101500.txt', 'quillmerev4-101500', '12 字 · 3 tok']]);
    expect([
      item.querySelector('.rtitle')?.textContent ?? null,
      item.querySelector('.rchapter')?.textContent ?? '',
      [...item.querySelectorAll('.rmark')].map((n) => n.textContent),
    ]).toEqual([title, chapter, marks]);
    expect(item.title).toContain('quillmerev4-101500');
  });

  it('刷新 toasts even when nothing changed and drops the highlight', async () => {
    const m = await withListing();
    vi.mocked(m.fake.shell.readResult).mockResolvedValue({ text: OUTPUT, meta: META });
    m.byId('results-list').querySelector<HTMLElement>('.ritem')?.click();
    await settle();
    expect(items(m)[0]?.[0]).toBe('ritem active');
    await m.click('btn-refresh-results');
    expect(toast(m)).toEqual(['成果已刷新', 'toast']);
    expect(items(m).map((i) => i[0])).toEqual(['ritem', 'ritem', 'ritem']);
    // The view keeps the opened result.
    expect(text(m, 'rpane-out')).toBe(OUTPUT);
  });

  it('reloads the list on entering the tab, without a toast', async () => {
    const m = await withListing();
    const listed = () => vi.mocked(m.fake.shell.listResults).mock.calls.length;
    const before = listed();
    await m.click('tab-results');
    expect(listed()).toBe(before + 1);
    expect(toast(m)).toBeNull();
  });
});

describe('viewing a result', () => {
  it('fills the three panes, the summary and the highlight', async () => {
    const m = await withListing();
    vi.mocked(m.fake.shell.readResult).mockResolvedValue({ text: OUTPUT, meta: META });
    m.byId('results-list').querySelectorAll<HTMLElement>('.ritem')[1]?.click();
    await settle();
    expect(vi.mocked(m.fake.shell.readResult).mock.calls).toEqual([['', '2026-03-08', 'quillmerev4-090000.txt']]);
    expect(text(m, 'rstat-input')).toMatch(/^\d+ 字 · prompt 1,234 tok$/);
    expect(text(m, 'rpane-input')).toContain('前章1:\n前一');
    expect(text(m, 'rstat-pure')).toBe('11 字 / 3 段 · 按骨架锚 2/2');
    const lines = [...m.byId('rpane-pure').children].map((l) => [l.className, l.textContent]);
    expect(lines).toEqual([
      ['doc-line', '模型一'],
      ['doc-line ai-alt', '模型二'],
      ['doc-line ai-alt', '模型三'],
    ]);
    expect(text(m, 'rstat-out')).toBe(`${OUTPUT.length} 字 · 56 tok`);
    expect(text(m, 'results-meta')).toBe('2026-03-08 / quillmerev4-090000 · ngram · 输入 1,234 tok / 输出 56 tok · $0.50 · stop · 1 s');
    expect(m.byId('results-meta').hidden).toBe(false);
    expect(items(m).map((i) => i[0])).toEqual(['ritem', 'ritem active', 'ritem']);
  });

  it('shows a result without metadata', async () => {
    const m = await withListing();
    vi.mocked(m.fake.shell.readResult).mockResolvedValue({ text: '别处的文本', meta: null });
    await m.controller.actions.viewResult?.('2026-03-07', 'notes.md');
    expect([text(m, 'rstat-input'), text(m, 'rpane-input')]).toEqual(['0 字', '']);
    expect(text(m, 'rstat-pure')).toBe('骨架为空');
    expect([...m.byId('rpane-pure').children].map((c) => [c.className, c.textContent])).toEqual([['hint', '骨架为空']]);
    expect(text(m, 'results-meta')).toBe(`2026-03-07 / notes.md · ${NO_METADATA}`);
  });

  it('keeps what it showed and toasts an error when reading fails', async () => {
    const m = await withListing();
    vi.mocked(m.fake.shell.readResult).mockResolvedValueOnce({ text: OUTPUT, meta: META });
    await m.controller.actions.viewResult?.('2026-03-08', 'quillmerev4-101500.txt');
    vi.mocked(m.fake.shell.readResult).mockRejectedValueOnce('读取成果失败：没有这个文件');
    await m.controller.actions.viewResult?.('2026-03-08', 'quillmerev4-090000.txt');
    expect(toast(m)).toEqual(['读取失败：读取成果失败：没有这个文件', 'toast err']);
    expect(text(m, 'rpane-out')).toBe(OUTPUT);
    expect(items(m)[0]?.[0]).toBe('ritem active');
  });

  it('loses the highlight when the super-resolution pane is cleared', async () => {
    const m = await withListing();
    vi.mocked(m.fake.shell.readResult).mockResolvedValue({ text: OUTPUT, meta: META });
    await m.controller.actions.viewResult?.('2026-03-08', 'quillmerev4-101500.txt');
    m.type('ta-p1', '有字');
    await m.click('btn-clear');
    expect(items(m).map((i) => i[0])).toEqual(['ritem', 'ritem', 'ritem']);
  });
});
