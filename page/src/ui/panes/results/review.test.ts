// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { ResultHits } from '../../../bridge/search';
import { anchor, join, SLOT } from '../../../engine/testing/chapter';
import { fakeTransport, mount, sealed, settle, type Mounted } from '../../testing';
import { SEARCH_DELAY_MS } from './search';

const skel = join(anchor(0), SLOT, SLOT, anchor(1), SLOT, anchor(2), SLOT);
const runA = join(anchor(0), 'a1', 'a2', anchor(1), 'a3', anchor(2), 'a4', 'a5');
const runB = join(anchor(0), 'b1', 'b2', anchor(1), 'b3', 'b3x', anchor(2), 'b4', 'b5');
const metaOf = (extra: Record<string, unknown> = {}) =>
  JSON.stringify({ params: { p1: '一', p2: '二', skel }, generation: { finish: 'stop' }, ...extra });

async function mountWithResults(files: Record<string, { text: string; meta: string | null }>, withKey = false) {
  const fake = fakeTransport();
  vi.mocked(fake.shell.listResults).mockResolvedValue([
    {
      day: '2026-03-07',
      files: Object.keys(files).map((name) => ({ name, chars: 1, has_meta: true, tokens: null })),
    },
  ]);
  vi.mocked(fake.shell.readResult).mockImplementation(async (_root: string, _day: string, name: string) => {
    const file = files[name];
    if (!file) throw new Error('读取失败');
    return file;
  });
  const page = await mount({
    fake,
    storage: withKey ? { 'quil.key': sealed('qm-abcdefghijkl'), 'quil.example.seeded': '1' } : {},
  });
  await page.controller.actions.refreshResults?.(false);
  await settle();
  return page;
}

// Opens a result as the writer does: a click on its item in the list.
async function open(page: Mounted, name: string) {
  page.byId('results-list').querySelector<HTMLElement>(`.ritem[data-name="${name}"]`)?.click();
  await settle();
  expect(page.byId('results-meta').textContent).toContain(name.replace(/\.txt$/, ''));
}

// Opens one result from the list and picks the other in the compare picker.
async function compareWith(page: Mounted, name: string, other: string) {
  await open(page, name);
  const picker = page.byId<HTMLSelectElement>('pick-compare');
  picker.value = JSON.stringify(['2026-03-07', other]);
  picker.dispatchEvent(new Event('change'));
  await settle();
}

function searchingFake(found: (query: string) => ResultHits['lines'] | null) {
  const fake = fakeTransport();
  vi.mocked(fake.shell.searchResults).mockImplementation(
    async (_root: string, id: string, query: string, onHits: (h: ResultHits) => void) => {
      const lines = found(query);
      if (lines) onHits({ id, day: '2026-03-07', name: 'a.txt', lines });
      const hits = lines?.length ?? 0;
      return { hits, results: lines ? 1 : 0, scanned: 4, truncated: false, cancelled: false };
    },
  );
  return fake;
}

afterEach(() => {
  vi.useRealTimers();
});

describe('the review tools of the results pane', () => {
  it('marks the anchors the model changed and offers each gap to write again', async () => {
    const changed = runA.replace('慢慢地说了一句话。', '慢慢地说了一句话！');
    const page = await mountWithResults({ 'a.txt': { text: changed, meta: metaOf() } });
    await open(page, 'a.txt');
    expect(page.byId('rfid-pure').textContent).toBe('锚 3：原样 2 · 仅标点 0 · 改动 1 · 漏抄 0');
    const diff = page.byId('rfid-list').querySelector('.fd-del')?.textContent;
    expect(diff).toBe('。');
    const gaps = [...page.byId<HTMLSelectElement>('pick-gap-redo').options].map((o) => o.text);
    expect(gaps).toEqual([
      '重写其中一段…',
      `第 1 段：a1`,
      `第 2 段：a3`,
      `第 3 段：a4`,
    ]);
    const marked = [...document.querySelectorAll<HTMLElement>('#rpane-pure .doc-line')];
    expect(marked.map((line) => [line.textContent, line.dataset.gap])).toEqual([
      ['a1', '0'],
      ['a2', '0'],
      ['a3', '1'],
      ['a4', '2'],
      ['a5', '2'],
    ]);
  });

  it('writes one gap again in the 超分 tab with the earlier lines around it, showing the own skeleton', async () => {
    const page = await mountWithResults({ 'a.txt': { text: runA, meta: metaOf() } }, true);
    const sent: string[] = [];
    vi.mocked(page.fake.shell.stream).mockImplementation(async (req) => void sent.push(req.body ?? ''));
    await open(page, 'a.txt');
    const picker = page.byId<HTMLSelectElement>('pick-gap-redo');
    picker.value = '1';
    picker.dispatchEvent(new Event('change'));
    await settle();
    expect(page.byId('tab-continue').getAttribute('aria-selected')).toBe('true');
    expect(page.byId<HTMLTextAreaElement>('ta-p1').value).toBe('一');
    expect(page.byId<HTMLTextAreaElement>('ta-skel').value).toBe(skel);
    expect(sent.map((body) => JSON.parse(body).skel)).toEqual([
      join(anchor(0), 'a1', 'a2', anchor(1), SLOT, anchor(2), 'a4', 'a5').trim(),
    ]);
  });

  it('saves two runs merged with the gap chosen from B, naming both results', async () => {
    const page = await mountWithResults({
      'a.txt': { text: runA, meta: metaOf() },
      'b.txt': { text: runB, meta: metaOf() },
    });
    await compareWith(page, 'a.txt', 'b.txt');
    expect(page.byId('compare-view').hidden).toBe(false);
    const sides = () =>
      [...document.querySelectorAll<HTMLElement>('.cmp-side.chosen')].map(
        (side) => `${side.dataset.gap}${side.dataset.side}:${side.getAttribute('aria-pressed')}`,
      );
    expect(sides()).toEqual(['0a:true', '1a:true', '2a:true']);
    (document.querySelector('.cmp-side[data-gap="1"][data-side="b"]') as HTMLElement).click();
    expect(sides()).toEqual(['0a:true', '1b:true', '2a:true']);
    expect(document.querySelector('.cmp-side[data-gap="1"][data-side="a"]')?.getAttribute('aria-pressed')).toBe(
      'false',
    );
    await page.click('btn-merge-save');
    const save = page.fake.calls.find((c) => c.op === 'saveResult');
    expect(save).toBeDefined();
    const [, , , content, metaJson] = vi.mocked(page.fake.shell.saveResult).mock.calls[0]!;
    expect(content).toBe(join(anchor(0), 'a1', 'a2', anchor(1), 'b3', 'b3x', anchor(2), 'a4', 'a5'));
    const doc = JSON.parse(metaJson);
    expect(Object.keys(doc).at(-1)).toBe('merged');
    expect(doc.merged).toEqual({
      from: [
        { day: '2026-03-07', name: 'a.txt' },
        { day: '2026-03-07', name: 'b.txt' },
      ],
      gaps_from_b: [1],
    });
    expect(doc.params.skel).toBe(skel);
  });

  it('refuses to compare results of different skeletons', async () => {
    const page = await mountWithResults({
      'a.txt': { text: runA, meta: metaOf() },
      'c.txt': { text: 'x', meta: JSON.stringify({ params: { skel: 'other' } }) },
    });
    await compareWith(page, 'a.txt', 'c.txt');
    expect(page.byId('compare-view').hidden).toBe(true);
    expect(page.byId('toast').textContent).toBe('两个成果的骨架不同，无法逐段对比');
  });

  it('shows search hits by day with the match marked as text', async () => {
    vi.useFakeTimers();
    const fake = searchingFake(() => [{ field: 'text', line: 3, text: '他在<b>雨</b>里', start: 5, length: 1 }]);
    const page = await mount({ fake });
    page.type('search-results', '雨');
    await vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS);
    await settle();
    expect(page.byId('results-list').hidden).toBe(true);
    expect(page.byId('search-status').textContent).toBe('1 个成果 1 行 · 已搜 4 个');
    const mark = page.byId('search-hits').querySelector('mark');
    expect(mark?.textContent).toBe('雨');
    expect(page.byId('search-hits').querySelector('b')).toBeNull();
    page.type('search-results', '');
    await vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS);
    expect(page.byId('results-list').hidden).toBe(false);
  });

  it('searches once for the last of several keystrokes, a pause after it', async () => {
    vi.useFakeTimers();
    const fake = searchingFake(() => null);
    const page = await mount({ fake });
    for (const text of ['雨', '雨夜', '雨夜里']) {
      page.type('search-results', text);
      await vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS - 50);
    }
    expect(fake.shell.searchResults).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(50);
    expect(vi.mocked(fake.shell.searchResults).mock.calls.map((call) => call[2])).toEqual(['雨夜里']);
  });

  it('says so when no result holds the word', async () => {
    vi.useFakeTimers();
    const fake = searchingFake(() => null);
    const page = await mount({ fake });
    page.type('search-results', '从未出现的词');
    await vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS);
    await settle();
    expect(page.byId('search-status').textContent).toBe('没有找到（已搜 4 个成果）');
    expect(page.byId('search-hits').querySelectorAll('.search-hit')).toHaveLength(0);
    expect(page.byId('results-list').hidden).toBe(true);
  });

  it('adds hits to their day as they come in, newest day first, without drawing the others again', async () => {
    vi.useFakeTimers();
    const fake = fakeTransport();
    const line = { field: 'text', line: 0, text: '雨', start: 0, length: 1 };
    vi.mocked(fake.shell.searchResults).mockImplementation(
      async (_root: string, id: string, _query: string, onHits: (h: ResultHits) => void) => {
        onHits({ id, day: '2026-03-07', name: 'a.txt', lines: [line] });
        first = document.querySelector('.search-hit');
        onHits({ id, day: '2026-03-08', name: 'b.txt', lines: [line] });
        onHits({ id, day: '2026-03-07', name: 'c.txt', lines: [line, { ...line, line: 2 }] });
        return { hits: 4, results: 3, scanned: 4, truncated: false, cancelled: false };
      },
    );
    let first: Element | null = null;
    const page = await mount({ fake });
    page.type('search-results', '雨');
    await vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS);
    await settle();
    const groups = [...page.byId('search-hits').querySelectorAll('.rday')].map((day) => [
      day.querySelector('.rday-t')?.textContent,
      [...day.querySelectorAll<HTMLElement>('.search-hit')].map((hit) => `${hit.dataset.name}:${hit.dataset.line}`),
    ]);
    expect(groups).toEqual([
      ['2026-03-08（1）', ['b.txt:0']],
      ['2026-03-07（2）', ['a.txt:0', 'c.txt:0', 'c.txt:2']],
    ]);
    expect(document.querySelector('.search-hit')).not.toBe(first);
    expect(document.querySelector('.rday:last-child .search-hit')).toBe(first);
  });
});

describe('comparing two runs', () => {
  // A title and four anchors with two slots each; B stopped in the second gap.
  const four = [0, 1, 2, 3];
  const skel4 = join('# 第九章', ...four.flatMap((i) => [anchor(i), SLOT, SLOT]));
  const full = join('# 第九章', ...four.flatMap((i) => [anchor(i), `a${i}x`, `a${i}y`]));
  const stopped = join('# 第九章', anchor(0), 'a0x', 'a0y', anchor(1), 'b1x');
  const meta4 = (finish: string) =>
    JSON.stringify({ params: { p1: '一', p2: '二', skel: skel4 }, generation: { finish } });

  it('shows a stopped run’s unreached gaps as not written and merges every anchor once', async () => {
    const page = await mountWithResults({
      'a.txt': { text: full, meta: meta4('stop') },
      'b.txt': { text: stopped, meta: meta4('client_abort') },
    });
    await compareWith(page, 'a.txt', 'b.txt');
    expect(page.byId('compare-title').textContent).toContain('B：b（2026-03-07）（未写完）');
    const sideB = (g: number) =>
      document.querySelector<HTMLButtonElement>(`.cmp-side[data-gap="${g}"][data-side="b"]`)!;
    expect(four.map((g) => [sideB(g).disabled, sideB(g).textContent])).toEqual([
      [false, 'B · 6 字a0xa0y'],
      [false, 'B · 3 字 · 停在这一段b1x'],
      [true, 'B（没有写到这里）'],
      [true, 'B（没有写到这里）'],
    ]);
    expect(document.querySelector('.cmp-gap[data-gap="0"]')?.classList.contains('cmp-same')).toBe(true);
    sideB(1).click();
    sideB(2).click();
    await page.click('btn-merge-save');
    const [, , , content, metaJson] = vi.mocked(page.fake.shell.saveResult).mock.calls[0]!;
    expect(content).toBe(
      join('# 第九章', anchor(0), 'a0x', 'a0y', anchor(1), 'b1x', anchor(2), 'a2x', 'a2y', anchor(3), 'a3x', 'a3y'),
    );
    expect(JSON.parse(metaJson).merged.gaps_from_b).toEqual([1]);
  });

  it('takes the place of the three panes and shows a gap’s character diff on demand', async () => {
    const page = await mountWithResults({
      'a.txt': { text: runA, meta: metaOf() },
      'b.txt': { text: runB, meta: metaOf() },
    });
    await compareWith(page, 'a.txt', 'b.txt');
    const panes = page.byId('rpane-pure').closest('.rpanes') as HTMLElement;
    expect(panes.hidden).toBe(true);
    const toggle = document.querySelector<HTMLElement>('.cmp-diff-btn[data-gap="1"]')!;
    toggle.click();
    const diff = document.querySelector('.cmp-gap[data-gap="1"] .cmp-diff');
    expect([...(diff?.children ?? [])].map((s) => [s.className, s.textContent])).toEqual([
      ['fd-del', 'a'],
      ['fd-add', 'b'],
      ['fd-same', '3'],
      ['fd-add', '\nb3x'],
    ]);
    toggle.click();
    expect(document.querySelector('.cmp-diff')).toBeNull();
    await page.click('btn-compare-close');
    expect(panes.hidden).toBe(false);
  });

  it('lists the results of the same skeleton first and the others as not comparable', async () => {
    const page = await mountWithResults({
      'd.txt': { text: 'x', meta: JSON.stringify({ params: { skel: 'other' } }) },
      'c.txt': { text: runB, meta: JSON.stringify({ params: { skel }, generation: { finish: 'length' } }) },
      'b.txt': { text: runB, meta: metaOf() },
      'a.txt': { text: runA, meta: metaOf() },
    });
    await open(page, 'a.txt');
    const picker = page.byId<HTMLSelectElement>('pick-compare');
    picker.dispatchEvent(new Event('pointerenter'));
    await settle();
    expect([...picker.options].map((o) => [o.text, o.disabled])).toEqual([
      ['对比…', false],
      ['2026-03-07 / c（未写完）', false],
      ['2026-03-07 / b', false],
      ['2026-03-07 / d（骨架不同，不能对比）', true],
    ]);
    // Read once for the session.
    const reads = vi.mocked(page.fake.shell.readResult).mock.calls.length;
    picker.dispatchEvent(new Event('pointerenter'));
    await settle();
    expect(vi.mocked(page.fake.shell.readResult).mock.calls.length).toBe(reads);
  });

  it('names the results in the picker and the export list by their titles and marks', async () => {
    const page = await mountWithResults({
      'b.txt': { text: runB, meta: metaOf({ generation: { finish: 'client_abort' } }) },
      'a.txt': { text: runA, meta: metaOf() },
    });
    vi.mocked(page.fake.shell.listResults).mockResolvedValue([
      {
        day: '2026-03-07',
        files: [
          { name: 'b.txt', chars: 1, has_meta: true, tokens: null, title: '第二章', finish: 'client_abort', kind: 'gap' },
          { name: 'a.txt', chars: 1, has_meta: true, tokens: null, title: '第一章', own_title: '定稿' },
        ],
      },
    ]);
    await page.controller.actions.refreshResults(false);
    await open(page, 'a.txt');
    const picker = page.byId<HTMLSelectElement>('pick-compare');
    picker.dispatchEvent(new Event('pointerenter'));
    await settle();
    // How B ended, from the listing, and that it covers only part of the chapter, from its reading.
    expect([...picker.options].map((o) => o.text)).toEqual(['对比…', '2026-03-07 / 第二章 · b（已停止 · 重写一段）（未写完）']);
    await page.click('btn-export-add');
    expect(page.byId('export-list').textContent).toContain('2026-03-07 / 定稿 · a');
  });

  it.each([
    ['the default folder', '', '/home/u/output'],
    ['a folder of the writer', '/srv/book', '/srv/book'],
  ])('opens the export dialog under its own title in the output folder, %s', async (_label, outDir, folder) => {
    const page = await mountWithResults({ 'a.txt': { text: runA, meta: metaOf() } });
    page.controller.store.setOutDir(outDir);
    await open(page, 'a.txt');
    await page.click('btn-export-add');
    await page.click('btn-export');
    await settle();
    expect(vi.mocked(page.fake.shell.saveText).mock.calls).toEqual([
      ['quillmere-合集.txt', expect.stringContaining('a1'), '导出为一个文件', folder],
    ]);
  });

  it('says so when the same result is added to the export twice', async () => {
    const page = await mountWithResults({ 'a.txt': { text: runA, meta: metaOf() } });
    await open(page, 'a.txt');
    await page.click('btn-export-add');
    await page.click('btn-export-add');
    expect(page.byId('export-list').children).toHaveLength(1);
    expect(page.byId('toast').textContent).toBe('这个成果已在导出列表里');
  });
});

describe('the view before and after a result is opened', () => {
  it('shows a hint instead of three empty panes until a result is opened', async () => {
    const page = await mountWithResults({ 'a.txt': { text: runA, meta: metaOf() } });
    const panes = page.byId('rpane-pure').closest('.rpanes') as HTMLElement;
    expect([page.byId('results-empty').hidden, panes.hidden]).toEqual([false, true]);
    expect(page.byId('results-empty').textContent).toBe('选一个成果，这里并排显示它的输入、纯AI 和输出');
    await open(page, 'a.txt');
    expect([page.byId('results-empty').hidden, panes.hidden]).toEqual([true, false]);
  });

  it('selects in 输出 the line of 纯AI that was clicked', async () => {
    const page = await mountWithResults({ 'a.txt': { text: runA, meta: metaOf() } });
    await open(page, 'a.txt');
    const line = [...document.querySelectorAll<HTMLElement>('#rpane-pure .doc-line')].find(
      (each) => each.textContent === 'a3',
    )!;
    line.click();
    expect(String(document.getSelection())).toBe('a3');
    expect(Number(line.dataset.offset)).toBe(runA.indexOf('a3'));
  });
});
