// @vitest-environment happy-dom
import { describe, expect, it, vi } from 'vitest';
import type { ManuscriptFile, ResultDay, StreamRequest } from '../../../bridge/transport';
import { writerChars } from '../../../engine/token-counts';
import { fakeTransport, mount, sealed, settle, type Mounted } from '../../testing';

const KEY = 'qm-abcdefghijkl';
const IS = '\u3000';

const body = (n: number) =>
  Array.from({ length: 6 }, (_, i) => `${IS}${IS}第${n}章第${i + 1}段。`).join('\n');
const chapterText = (n: number, title: string) => `${title}\n${body(n)}\n`;
const NUMERALS = ['一', '二', '三', '四', '五'];

const file = (name: string, text: string, encoding = 'UTF-8'): ManuscriptFile => ({
  name,
  text,
  encoding,
  fingerprint: `${text.length}-${name}`,
  error: null,
});

// Five chapter files; chapter 4 has a skeleton file beside it.
const FOLDER = [
  ...NUMERALS.map((n, i) =>
    file(`第${i + 1}章.txt`, chapterText(i + 1, `第${n}章`), i === 2 ? 'GB18030' : 'UTF-8'),
  ),
  file('第4章.skel.txt', `# 第四章\n${IS}${IS}第4章第1段。\n${IS}${IS}【】`),
];
const BOOK_TEXT = NUMERALS.map((n, i) => chapterText(i + 1, `第${n}章`)).join('');

const text = (m: Mounted, id: string) => m.byId(id).textContent;
const value = (m: Mounted, id: string) => m.byId<HTMLTextAreaElement>(id).value;
const rows = (m: Mounted) =>
  [...m.byId('ms-chapters').children].map((row) =>
    [...row.children].map((cell) => cell.textContent),
  );

interface Opened extends Mounted {
  streams: StreamRequest[];
}

async function opened(
  options: {
    files?: ManuscriptFile[];
    kind?: 'folder' | 'file';
    days?: ResultDay[];
    results?: Record<string, { text: string; meta: string | null }>;
    storage?: Record<string, string>;
    pick?: boolean;
  } = {},
): Promise<Opened> {
  const fake = fakeTransport();
  fake.json('GET /v1/me', 200, { label: '小明', balance_usd: 1 });
  const kind = options.kind ?? 'folder';
  const files = options.files ?? FOLDER;
  vi.mocked(fake.shell.openManuscript).mockImplementation(async (path: string) => ({
    path,
    kind,
    files,
  }));
  vi.mocked(fake.shell.listResults).mockImplementation(async () => options.days ?? []);
  vi.mocked(fake.shell.readResult).mockImplementation(
    async (_root: string, day: string, name: string) =>
      options.results?.[`${day}/${name}`] ?? { text: '', meta: null },
  );
  const streams: StreamRequest[] = [];
  vi.mocked(fake.shell.stream).mockImplementation(async (req: StreamRequest) => {
    streams.push(req);
  });
  fake.pickWith(async () => (kind === 'folder' ? '/书' : '/书/全书.txt'));
  const m = await mount({
    fake,
    storage: { 'quil.example.seeded': '1', 'quil.key': sealed(KEY), ...options.storage },
  });
  await m.click('tab-manuscript');
  if (options.pick !== false) await m.click(kind === 'folder' ? 'btn-ms-folder' : 'btn-ms-file');
  await vi.waitFor(() => expect(m.byId('ms-chapters').children.length).toBeGreaterThan(0));
  return Object.assign(m, { streams });
}

const frame = (content: string) =>
  `data: ${JSON.stringify({ choices: [{ delta: { content } }] })}\n\n`;
const finishFrame = (finish: string) =>
  `data: ${JSON.stringify({ choices: [{ delta: {}, finish_reason: finish }] })}\n\n`;

// Answers the run streaming now with `output`, once it has started.
async function answer(m: Opened, run: number, output: string) {
  await vi.waitFor(() => expect(m.streams.length).toBeGreaterThan(run));
  const req = m.streams[run] as StreamRequest;
  req.onChunk(frame(output));
  req.onChunk(finishFrame('stop'));
  req.onEnd({ id: req.id, status: 200, error: null });
  await settle();
}

async function choose(m: Mounted, place: number) {
  m.byId(`ms-chapters`).children[place - 1]?.dispatchEvent(new Event('click'));
  await settle();
}

const savedMeta = (m: Mounted, i: number) =>
  JSON.parse(vi.mocked(m.fake.shell.saveResult).mock.calls[i]?.[4] as string) as Record<
    string,
    unknown
  >;

describe('opening a manuscript', () => {
  it('lists the chapters in order with number, title, 字 and marks, and remembers the folder', async () => {
    const m = await opened();
    expect(m.fake.ops()).toContain('pickFolder');
    expect(rows(m)).toEqual(
      NUMERALS.map((n, i) => [
        `第 ${i + 1} 章`,
        `第${n}章`,
        `${writerChars(chapterText(i + 1, `第${n}章`))} 字`,
        '无成果',
        '',
      ]),
    );
    expect(text(m, 'ms-path')).toBe('/书（文件夹，5 章）');
    expect(m.data.get('quil.manuscript')).toBe('/书');
  });

  it('opens the remembered manuscript when the tab is first shown after a restart', async () => {
    const m = await opened({ storage: { 'quil.manuscript': '/书' }, pick: false });
    expect(vi.mocked(m.fake.shell.openManuscript).mock.calls).toEqual([['/书']]);
    expect(rows(m)).toHaveLength(5);
  });

  it('splits a one-file book at its title lines', async () => {
    const m = await opened({ kind: 'file', files: [file('全书.txt', BOOK_TEXT)] });
    expect(m.fake.ops()).toContain('pickTextFile');
    expect(rows(m).map((r) => r[1])).toEqual(NUMERALS.map((n) => `第${n}章`));
  });

  it('shows a file it cannot read and leaves it out of the chapters', async () => {
    const bad = { ...file('坏.txt', ''), text: null, encoding: null, error: '无法识别的文本编码' };
    const m = await opened({ files: [...FOLDER, bad] });
    expect(text(m, 'ms-error')).toBe('无法读取 坏.txt：无法识别的文本编码');
    expect(rows(m)).toHaveLength(5);
  });
});

describe('a chapter into the 超分 inputs', () => {
  it.each([
    [
      'chapter 3 without a skeleton file goes to the hollowing box',
      3,
      { hollow: chapterText(3, '第三章'), skelStart: '# 第三章' },
    ],
    [
      'chapter 4 with a skeleton file goes to the skeleton input',
      4,
      { hollow: '', skelStart: `# 第四章\n${IS}${IS}第4章第1段。\n${IS}${IS}【】` },
    ],
  ])('%s, with N-2 and N-1 from the book', async (_label, place, expected) => {
    const m = await opened();
    await choose(m, place);
    await m.click('btn-ms-fill');
    expect(m.byId('pane-continue').hidden).toBe(false);
    expect(value(m, 'ta-p1')).toBe(FOLDER[place - 3]!.text);
    expect(value(m, 'ta-p2')).toBe(FOLDER[place - 2]!.text);
    expect(value(m, 'ta-hollow')).toBe(expected.hollow);
    expect(value(m, 'ta-skel').startsWith(expected.skelStart)).toBe(true);
    expect(value(m, 'ta-skel')).toContain('【】');
  });

  it('names the manuscript and the chapter in the saved run, after every other member', async () => {
    const m = await opened();
    await choose(m, 3);
    await m.click('btn-ms-fill');
    await m.click('btn-start');
    await answer(m, 0, '# 第三章\n新的正文');
    const meta = savedMeta(m, 0);
    expect(Object.keys(meta).slice(-2)).toEqual(['manuscript', 'chapter']);
    expect(meta.manuscript).toBe('/书');
    expect(meta.chapter).toEqual({ key: '第3章.txt', place: 3, title: '第三章' });
  });
});

const DAY = '2026-12-21';
const meta = (chapter: string | null, finish = 'stop', manuscript = '/书') =>
  JSON.stringify({
    params: { p1: '', p2: '', skel: '' },
    generation: { finish },
    ...(chapter ? { manuscript, chapter: { key: chapter, place: 3, title: '第三章' } } : {}),
  });
const listed = (...names: [string, string | null][]): ResultDay[] => [
  {
    day: DAY,
    files: names.map(([name, title]) => ({
      name,
      chars: 1,
      has_meta: true,
      tokens: null,
      title,
    })),
  },
];

describe('results of the chapters', () => {
  it('matches results through their document and marks the one the book holds', async () => {
    const accepted = `第三章\n${body(9)}\n`;
    const m = await opened({
      files: FOLDER.map((f) => (f.name === '第3章.txt' ? file(f.name, accepted) : f)),
      days: listed(['c.txt', '第三章'], ['b.txt', '第三章'], ['a.txt', '第三章'], ['x.txt', '别的']),
      results: {
        [`${DAY}/c.txt`]: { text: '# 第三章\n另一稿', meta: meta('第3章.txt') },
        [`${DAY}/b.txt`]: { text: `# 第三章\n${body(9)}`, meta: meta('第3章.txt') },
        [`${DAY}/a.txt`]: { text: '别的书', meta: meta('第3章.txt', 'stop', '/别的书') },
      },
    });
    await vi.waitFor(() => expect(rows(m)[2]).toEqual(['第 3 章', '第三章', expect.any(String), '成果 2', '已采用']));
    // Only titles of the manuscript's chapters are read.
    expect(vi.mocked(m.fake.shell.readResult).mock.calls.map((c) => c[2])).toEqual([
      'c.txt',
      'b.txt',
      'a.txt',
    ]);
    await choose(m, 3);
    expect([...m.byId<HTMLSelectElement>('pick-ms-result').options].map((o) => o.text)).toEqual([
      `${DAY} c`,
      `${DAY} b（已采用）`,
    ]);
  });
});

describe('accepting a result into the book', () => {
  const withResult = () =>
    opened({
      days: listed(['r.txt', '第三章']),
      results: { [`${DAY}/r.txt`]: { text: '# 第三章\n超分的正文', meta: meta('第3章.txt') } },
    });

  it('writes the result with the chapter’s own title, says when the file had to change its encoding, and undoes', async () => {
    const m = await withResult();
    // The backend could not keep the chapter's GB18030 and wrote UTF-8.
    vi.mocked(m.fake.shell.acceptChapter).mockImplementationOnce(async (_path, _name, text) => ({
      version: '1.txt',
      fingerprint: `${text.length}-0`,
      encoding: 'UTF-8',
    }));
    await choose(m, 3);
    expect(text(m, 'btn-ms-accept')).toBe('采用为第 3 章');
    await m.click('btn-ms-accept');
    expect(vi.mocked(m.fake.shell.acceptChapter).mock.calls).toEqual([
      ['/书', '第3章.txt', '第三章\n超分的正文', FOLDER[2]!.fingerprint],
    ]);
    expect(text(m, 'toast')).toMatch(/^已采用为第 3 章；原文件是 GB18030，新文本含它无法表示的字，已存为 UTF-8/);
    expect(rows(m)[2]?.[4]).toBe('已采用');
    await m.click('toast-action');
    expect(vi.mocked(m.fake.shell.restoreChapter).mock.calls).toEqual([
      ['/书', '第3章.txt', '1.txt', `${'第三章\n超分的正文'.length}-0`],
    ]);
    await vi.waitFor(() => expect(text(m, 'toast')).toBe('已撤销第 3 章的采用'));
    expect(vi.mocked(m.fake.shell.openManuscript).mock.calls).toHaveLength(2);
  });

  it('asks before overwriting a chapter changed on disk, then writes without the fingerprint', async () => {
    const m = await withResult();
    vi.mocked(m.fake.shell.acceptChapter).mockRejectedValueOnce(
      '书稿在打开后已改动，未写入：第3章.txt',
    );
    await choose(m, 3);
    await m.click('btn-ms-accept');
    expect(text(m, 'ms-chapter-status')).toMatch(/^书稿在打开后已改动，未写入：第3章.txt。/);
    expect(m.byId('btn-ms-overwrite').hidden).toBe(false);
    await m.click('btn-ms-overwrite');
    expect(vi.mocked(m.fake.shell.acceptChapter).mock.calls.map((c) => c[3])).toEqual([
      FOLDER[2]!.fingerprint,
      null,
    ]);
    expect(m.byId('btn-ms-overwrite').hidden).toBe(true);
  });

  it('puts the chapter into its span of a one-file book', async () => {
    const m = await opened({
      kind: 'file',
      files: [file('全书.txt', BOOK_TEXT)],
      days: listed(['r.txt', '第三章']),
      results: { [`${DAY}/r.txt`]: { text: '# 第三章\n新', meta: meta('全书.txt#3', 'stop', '/书/全书.txt') } },
    });
    await choose(m, 3);
    await m.click('btn-ms-accept');
    const written = vi.mocked(m.fake.shell.acceptChapter).mock.calls[0]!;
    expect(written[1]).toBe('全书.txt');
    expect(written[2]).toBe(BOOK_TEXT.replace(chapterText(3, '第三章'), '第三章\n新\n'));
    expect(rows(m).map((r) => r[1])).toEqual(NUMERALS.map((n) => `第${n}章`));
  });
});

describe('the queue', () => {
  const startQueue = async (m: Opened, from: number, to: number, acceptAsItGoes = false) => {
    m.type('input-ms-from', String(from));
    m.type('input-ms-to', String(to));
    m.byId<HTMLInputElement>('chk-ms-accept').checked = acceptAsItGoes;
    await m.click('btn-ms-queue');
  };

  it('runs 3..5 with progress, stops at 4 keeping its partial text, and resumes at 4', async () => {
    const m = await opened();
    await startQueue(m, 3, 5);
    await answer(m, 0, '# 第三章\n三的结果');
    expect(text(m, 'ms-progress-text')).toMatch(/^第 2 \/ 3 个（第 4 章）.* · 已花 \$0\.0000$/);
    expect(m.byId('ms-progress').getAttribute('aria-valuenow')).toBe('1');
    await vi.waitFor(() => expect(m.streams).toHaveLength(2));
    m.streams[1]!.onChunk(frame('# 第四章\n半'));
    await m.click('btn-ms-queue-stop');
    await vi.waitFor(() => expect(text(m, 'ms-queue-status')).toMatch(/^队列已停止在第 4 章/));
    const saved = vi.mocked(m.fake.shell.saveResult).mock.calls.map((c) => c[3]);
    expect(saved).toEqual(['# 第三章\n三的结果', '# 第四章\n半']);
    expect(savedMeta(m, 1).chapter).toMatchObject({ key: '第4章.txt', place: 4 });
    await choose(m, 4);
    expect(m.byId<HTMLSelectElement>('pick-ms-result').options[0]?.text).toMatch(/（未完成）$/);
    expect(m.streams).toHaveLength(2);

    await m.click('btn-ms-resume');
    await answer(m, 2, '# 第四章\n四的结果');
    await answer(m, 3, '# 第五章\n五的结果');
    await vi.waitFor(() => expect(text(m, 'ms-queue-status')).toBe('队列完成：2 章，已花 $0.0000'));
    const bodies = m.streams.map((s) => JSON.parse(String(s.body)) as { p2: string; skel: string });
    expect(bodies[2]!.skel.startsWith('# 第四章')).toBe(true);
    expect(bodies[3]!.skel.startsWith('# 第五章')).toBe(true);
  });

  it('accepting as it goes gives the next chapter the accepted text', async () => {
    const m = await opened();
    await startQueue(m, 3, 4, true);
    await answer(m, 0, `# 第三章\n${IS}${IS}三的结果`);
    await answer(m, 1, '# 第四章\n四的结果');
    await vi.waitFor(() => expect(text(m, 'ms-queue-status')).toMatch(/^队列完成：2 章/));
    expect(vi.mocked(m.fake.shell.acceptChapter).mock.calls.map((c) => [c[1], c[2]])).toEqual([
      ['第3章.txt', `第三章\n${IS}${IS}三的结果`],
      ['第4章.txt', '第四章\n四的结果'],
    ]);
    expect((JSON.parse(String(m.streams[1]!.body)) as { p2: string }).p2).toBe(`第三章\n${IS}${IS}三的结果`);
  });

  it('stops at a failed chapter with its reason', async () => {
    const m = await opened();
    await startQueue(m, 3, 5);
    await answer(m, 0, '# 第三章\n三');
    await vi.waitFor(() => expect(m.streams).toHaveLength(2));
    const req = m.streams[1]!;
    req.onEnd({ id: req.id, status: 0, error: '网络错误：refused' });
    await vi.waitFor(() =>
      expect(text(m, 'ms-queue-status')).toBe(
        '第 4 章失败：生成中断（finish=error）：网络错误：refused；已完成的 1 章都已保存',
      ),
    );
    expect(m.byId('ms-progress').dataset.status).toBe('failed');
    expect(m.streams).toHaveLength(2);
  });

  it('waits out a 429 with its retry time, and Esc ends the queue while it waits', async () => {
    const m = await opened();
    await startQueue(m, 3, 4);
    await vi.waitFor(() => expect(m.streams).toHaveLength(1));
    const req = m.streams[0]!;
    req.onEnd({
      id: req.id,
      status: 429,
      error: 'HTTP 429：{"error":{"code":"rate_limited","message":"请求过于频繁","retry_after":7}}',
    });
    await vi.waitFor(() => expect(text(m, 'ms-progress-text')).toMatch(/限流，7 秒后重试/));
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    await vi.waitFor(() => expect(text(m, 'ms-queue-status')).toMatch(/^队列已停止在第 3 章/));
    expect(m.streams).toHaveLength(1);
    expect(m.fake.shell.saveResult).not.toHaveBeenCalled();
  });

  it('holds a range estimated above the balance until a second click', async () => {
    const m = await opened();
    m.fake.json('GET /v1/requests?limit=30', 200, {
      requests: [{ cost_usd: 0.5, prompt_tokens: 100, completion_tokens: 100, finish: 'stop' }],
    });
    m.fake.json('POST /v1/tokenize', 200, { counts: [1, 1, 1], prompt_tokens: 1000, limit: 32000 });
    await startQueue(m, 3, 5);
    expect(text(m, 'ms-estimate')).toMatch(/^预计 \$\d+\.\d\d · 余额 \$1\.00；余额不够/);
    expect(m.streams).toHaveLength(0);
    await m.click('btn-ms-queue');
    await vi.waitFor(() => expect(m.streams).toHaveLength(1));
  });
});
