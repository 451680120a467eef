// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { StreamRequest } from '../../../bridge/transport';
import { NOTICE_STOPPED } from '../../../engine/run';
import { DEFAULT_PRESET_POSITION, loadPreset } from '../../../presets/presets';
import { fakeTransport, mount, sealed, settle, type Mounted } from '../../testing';
import { NOTICE_NO_CHAPTER, NOTICE_NO_KEY } from './pane';

const KEY = 'qm-abcdefghijkl';
const IS = '\u3000';
const DEFAULT_PRESET = await loadPreset(DEFAULT_PRESET_POSITION);

afterEach(() => {
  vi.useRealTimers();
});

const text = (m: Mounted, id: string) => m.byId(id).textContent;
const value = (m: Mounted, id: string) => m.byId<HTMLTextAreaElement>(id).value;
const toast = (m: Mounted) => (m.byId('toast').hidden ? null : m.byId('toast').textContent);
const tokenizeCalls = (m: Mounted) => m.fake.requests().filter((r) => r.url.endsWith('/v1/tokenize'));

// A started app whose storage already saw its first start, so the inputs start empty.
async function started(options: { key?: boolean } = {}) {
  const fake = fakeTransport();
  fake.json('GET /v1/me', 200, { label: '小明', balance_usd: 1 });
  const storage: Record<string, string> = { 'quil.example.seeded': '1' };
  if (options.key !== false) storage['quil.key'] = sealed(KEY);
  return mount({ fake, storage });
}

// Captures the stream request of a run so the test can feed it.
function captureStream(m: Mounted): { current: StreamRequest | null } {
  const captured: { current: StreamRequest | null } = { current: null };
  vi.mocked(m.fake.shell.stream).mockImplementation(async (req: StreamRequest) => {
    captured.current = req;
  });
  return captured;
}

const frame = (content: string) => `data: ${JSON.stringify({ choices: [{ delta: { content } }] })}\n\n`;

function fillInputs(m: Mounted) {
  m.type('ta-p1', '第一章\n甲');
  m.type('ta-p2', '第二章\n乙');
  m.type('ta-skel', `# 第三章\n${IS}${IS}丙\n${IS}${IS}【】`);
}

describe('first start', () => {
  it('seeds 预设三 without a toast; the next start leaves the inputs empty', async () => {
    const first = await mount();
    await vi.waitFor(() =>
      expect([value(first, 'ta-p1'), value(first, 'ta-p2'), value(first, 'ta-skel')]).toEqual([
        DEFAULT_PRESET.p1,
        DEFAULT_PRESET.p2,
        DEFAULT_PRESET.skel,
      ]),
    );
    expect(toast(first)).toBeNull();
    expect(first.data.get('quil.example.seeded')).toBe('1');
    const second = await started();
    expect(value(second, 'ta-p1')).toBe('');
  });

  it('shows the no-key notice and keeps 开始超分 disabled without a key', async () => {
    const m = await started({ key: false });
    expect(text(m, 'finish-notice')).toBe(NOTICE_NO_KEY);
    expect(m.byId<HTMLButtonElement>('btn-start').disabled).toBe(true);
  });
});

describe('hollowing box', () => {
  it.each([
    ['挖洞', 'btn-hollow'],
    ['传输至骨架', 'btn-hollow-to-skel'],
  ])('%s with a blank box only shows the notice', async (_name, id) => {
    const m = await started();
    m.byId<HTMLButtonElement>('btn-hollow-to-skel').disabled = false;
    m.type('ta-hollow', ` \n${IS}`);
    m.type('ta-skel', '原来的骨架');
    await m.click(id);
    expect(text(m, 'finish-notice')).toBe(NOTICE_NO_CHAPTER);
    expect(m.byId('finish-notice').hidden).toBe(false);
    expect(value(m, 'ta-skel')).toBe('原来的骨架');
    expect(m.byId<HTMLButtonElement>('btn-hollow-to-skel').disabled).toBe(true);
    expect(m.controller.state.hollow).toBeNull();
  });

  it('挖洞 draws the preview and the stat, then 传输至骨架 transfers that result', async () => {
    const m = await started();
    m.type('ta-hollow', '第一章 雨\n甲\n乙\n丙\n丁\n戊');
    await m.click('btn-hollow');
    const rows = [...m.byId('hollow-preview').children].map((r) => [r.className, r.textContent]);
    expect(rows).toEqual([
      ['hollow-line keep', '# 第一章 雨'],
      ['hollow-line keep', '甲'],
      ['hollow-line hole', `${IS}${IS}【】`],
      ['hollow-line hole', `${IS}${IS}【】`],
      ['hollow-line hole', `${IS}${IS}【】`],
      ['hollow-line keep', '戊'],
    ]);
    expect(text(m, 'hollow-stat')).toBe('保留 2 / 5 段（含章节名）');
    // Edited afterwards: the transfer still takes what the preview shows.
    m.type('ta-hollow', '别的');
    await m.click('btn-hollow-to-skel');
    expect(value(m, 'ta-skel')).toBe(`# 第一章 雨\n甲\n${IS}${IS}【】\n${IS}${IS}【】\n${IS}${IS}【】\n戊`);
    expect(toast(m)).toBe('已填进骨架框：保留 2 段，3 段变【】');
    expect(document.activeElement).toBe(m.byId('ta-skel'));
  });

  it('传输至骨架 before any 挖洞 hollows the box first', async () => {
    const m = await started();
    m.byId<HTMLButtonElement>('btn-hollow-to-skel').disabled = false;
    m.type('ta-hollow', '甲\n乙');
    await m.click('btn-hollow-to-skel');
    expect(value(m, 'ta-skel')).toBe(`甲\n${IS}${IS}【】`);
    expect(text(m, 'hollow-stat')).toBe('保留 1 / 2 段');
  });
});

describe('slot tools', () => {
  it.each([
    ['btn-ins-bracket3', '', 0, `${IS}${IS}【】\n`.repeat(3)],
    ['btn-ins-bracket1', '    甲', 4, '    \n    【】\n甲'],
  ])('%s writes at the caret and leaves it after the insert', async (id, before, caret, after) => {
    const m = await started();
    const input = m.byId<HTMLTextAreaElement>('ta-skel');
    input.value = before;
    input.setSelectionRange(caret, caret);
    await m.click(id);
    expect(input.value).toBe(after);
    expect(input.selectionStart).toBe(after.length - before.slice(caret).length);
    expect(input.selectionEnd).toBe(input.selectionStart);
  });
});

describe('token counts', () => {
  it('sends one request for the three inputs 400 ms after a burst of edits', async () => {
    vi.useFakeTimers();
    const m = await started();
    m.fake.json('POST /v1/tokenize', 200, { counts: [1, 2, 3], prompt_tokens: 6, limit: 10 });
    const before = tokenizeCalls(m).length;
    for (const ch of '一二三四五') {
      m.type('ta-p1', value(m, 'ta-p1') + ch);
      vi.advanceTimersByTime(100);
    }
    m.type('ta-skel', '骨');
    vi.advanceTimersByTime(399);
    expect(tokenizeCalls(m).length).toBe(before);
    vi.advanceTimersByTime(1);
    await settle();
    const calls = tokenizeCalls(m).slice(before);
    expect(calls.map((c) => JSON.parse(c.body ?? ''))).toEqual([{ p1: '一二三四五', p2: '', skel: '骨' }]);
    expect(calls[0]?.headers?.Authorization).toBeUndefined();
    expect([text(m, 'tok-ta-p1'), text(m, 'tok-ta-p2'), text(m, 'tok-ta-skel'), text(m, 'tok-total')]).toEqual([
      '1 tok',
      '2 tok',
      '3 tok',
      '合计 6 / 10 tok',
    ]);
  });

  it('marks the counters over the limit and takes the mark off again', async () => {
    vi.useFakeTimers();
    const m = await started();
    const counters = ['tok-ta-p1', 'tok-ta-p2', 'tok-ta-skel', 'tok-total'];
    m.fake.json('POST /v1/tokenize', 200, { counts: [20000, 13000, 1000], prompt_tokens: 34000, limit: 32000 });
    m.type('ta-p1', '长');
    vi.advanceTimersByTime(400);
    await settle();
    expect(counters.map((id) => m.byId(id).classList.contains('over'))).toEqual([true, true, true, true]);
    expect(text(m, 'tok-total')).toBe('合计 34,000 / 32,000 tok（超出上限，服务端会拒绝）');
    m.fake.json('POST /v1/tokenize', 200, { counts: [0, 0, 0], prompt_tokens: 3, limit: 32000 });
    m.type('ta-p1', '');
    vi.advanceTimersByTime(400);
    await settle();
    expect(counters.map((id) => m.byId(id).classList.contains('over'))).toEqual([false, false, false, false]);
    expect(text(m, 'tok-ta-p1')).toBe('');
  });
});

describe('a run and 清空', () => {
  it('清空 on an empty pane says so and changes nothing', async () => {
    const m = await started();
    await m.click('btn-clear');
    expect(toast(m)).toBe('已经是空的');
  });

  it('清空 during a run stops it first, so the partial text is saved, then clears', async () => {
    const m = await started();
    const stream = captureStream(m);
    fillInputs(m);
    await m.click('btn-start');
    expect(m.byId<HTMLButtonElement>('btn-start').disabled).toBe(true);
    expect(m.byId<HTMLButtonElement>('btn-stop').disabled).toBe(false);
    stream.current?.onChunk(frame('已经写了') + frame('一些'));
    m.byId('btn-clear').click();
    expect(toast(m)).toBe('已清空');
    await settle();
    const saved = vi.mocked(m.fake.shell.saveResult).mock.calls;
    expect(saved).toHaveLength(1);
    expect(saved[0]?.[3]).toBe('已经写了一些');
    expect(JSON.parse(saved[0]?.[4] as string).generation.finish).toBe('client_abort');
    expect(m.fake.ops()).toContain('cancel');
    expect([value(m, 'ta-p1'), value(m, 'ta-p2'), value(m, 'ta-skel'), text(m, 'out-text')]).toEqual(['', '', '', '']);
    expect(m.byId('finish-notice').hidden).toBe(true);
    expect(m.byId<HTMLButtonElement>('btn-start').disabled).toBe(false);
    expect(m.controller.state.streaming).toBe(false);
    // The save of the stopped run reports after the clear.
    expect(toast(m)).toBe('已自动保存到输出文件夹');
  });

  it.each([
    ['停止', (m: Mounted) => m.click('btn-stop')],
    ['Esc', async (_m: Mounted) => {
      document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
      await settle();
    }],
  ])('%s ends a running run with what has arrived', async (_name, stop) => {
    const m = await started();
    const stream = captureStream(m);
    fillInputs(m);
    await m.click('btn-start');
    stream.current?.onChunk(frame('半截'));
    await stop(m);
    expect(text(m, 'finish-notice')).toBe(NOTICE_STOPPED);
    expect(vi.mocked(m.fake.shell.saveResult).mock.calls[0]?.[3]).toBe('半截');
  });

  it.each([
    ['Esc that ends an input method composition', { key: 'Escape', isComposing: true }, true],
    ['another key', { key: 'a' }, true],
    ['Esc, which stops it', { key: 'Escape' }, false],
  ])('%s while a run streams', async (_name, init, streaming) => {
    const m = await started();
    captureStream(m);
    fillInputs(m);
    await m.click('btn-start');
    m.byId('ta-skel').dispatchEvent(new KeyboardEvent('keydown', { ...init, bubbles: true }));
    await settle();
    expect(m.controller.state.streaming).toBe(streaming);
  });

  it('Ctrl+Enter in an input starts a run as the button would, and not without a key', async () => {
    const m = await started();
    captureStream(m);
    fillInputs(m);
    const press = () =>
      m.byId('ta-p2').dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', ctrlKey: true, bubbles: true }));
    press();
    await settle();
    expect(m.controller.state.streaming).toBe(true);
    await m.click('btn-stop');

    const keyless = await started({ key: false });
    captureStream(keyless);
    fillInputs(keyless);
    keyless.byId('ta-p2').dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', ctrlKey: true, bubbles: true }));
    await settle();
    expect(keyless.controller.state.streaming).toBe(false);
    expect(keyless.fake.ops()).not.toContain('stream');
  });

  it('sends the key the settings store holds now', async () => {
    const m = await started();
    const stream = captureStream(m);
    m.controller.store.setKey('qm-replaced-key');
    fillInputs(m);
    await m.click('btn-start');
    expect(stream.current?.headers).toMatchObject({ Authorization: 'Bearer qm-replaced-key' });
  });

  it('shows the streamed text and, at the end, saves it and reloads the list', async () => {
    const m = await started();
    const stream = captureStream(m);
    fillInputs(m);
    await m.click('btn-start');
    stream.current?.onChunk(frame('甲乙'));
    stream.current?.onChunk(frame('丙'));
    stream.current?.onEnd({ id: 'x', status: 200, error: null });
    await settle();
    expect(text(m, 'out-text')).toBe('甲乙丙');
    expect(vi.mocked(m.fake.shell.saveResult).mock.calls[0]?.[3]).toBe('甲乙丙');
    expect(toast(m)).toBe('已自动保存到输出文件夹');
    expect(m.fake.ops().filter((op) => op === 'listResults').length).toBeGreaterThan(1);
  });
});

describe('what holds a start back', () => {
  it('after a 429 keeps 开始超分 disabled, counts down and lets the start go at the time named', async () => {
    vi.useFakeTimers();
    const m = await started();
    const stream = captureStream(m);
    fillInputs(m);
    await m.click('btn-start');
    stream.current?.onEnd({
      id: 'x',
      status: 429,
      error: 'HTTP 429：{"error":{"code":"rate_limited","message":"请求过于频繁","retry_after":3}}',
    });
    await settle();
    const start = m.byId<HTMLButtonElement>('btn-start');
    expect([start.disabled, text(m, 'finish-notice')]).toEqual([true, '请求过于频繁，3 秒后才能再开始超分。']);
    vi.advanceTimersByTime(1000);
    expect(text(m, 'finish-notice')).toBe('请求过于频繁，2 秒后才能再开始超分。');
    // A key change in the meantime does not enable it early.
    m.controller.actions.refreshKeyState();
    expect(start.disabled).toBe(true);
    vi.advanceTimersByTime(2000);
    expect([start.disabled, m.byId('finish-notice').hidden]).toEqual([false, true]);
  });

  it('refuses a prompt counted over the limit until the texts change', async () => {
    vi.useFakeTimers();
    const m = await started();
    const stream = captureStream(m);
    m.fake.json('POST /v1/tokenize', 200, { counts: [30000, 3000, 1000], prompt_tokens: 34000, limit: 32000 });
    fillInputs(m);
    vi.advanceTimersByTime(400);
    await settle();
    await m.click('btn-start');
    expect(text(m, 'finish-notice')).toBe(
      '输入合计 34,000 tok，超出上限 32,000 tok，服务端会拒绝，未发送；删减后再开始。',
    );
    expect(text(m, 'tok-estimate')).toBe('');
    expect(stream.current).toBeNull();
    // Edited and not yet counted again: the service decides.
    m.type('ta-p1', '短');
    await m.click('btn-start');
    expect(stream.current).not.toBeNull();
  });
});

describe('one step back after an action that replaced the texts', () => {
  const typed = { p1: '我写的前章\n', p2: '  我写的上一章', skel: `# 我的骨架\n${IS}${IS}原文\n${IS}${IS}【】`, hollow: '我贴的整章\n第二行' };
  const fields = ['ta-p1', 'ta-p2', 'ta-skel', 'ta-hollow'];
  const texts = (m: Mounted) => fields.map((id) => value(m, id));
  const typeAll = (m: Mounted) => fields.forEach((id, i) => m.type(id, Object.values(typed)[i] as string));
  const pending = {
    plan: { skel: `# 旧\n甲\n${IS}${IS}【】`, before: [], after: [], width: 1, context: '' },
    from: { day: '2026-03-07', name: 'quillmerev4-093015.txt' },
    kind: 'gap' as const,
    gap: 0,
    inputs: { p1: '旧前章', p2: '旧上一章', skel: `# 旧\n甲\n${IS}${IS}【】` },
  };
  const actions: [string, (m: Mounted) => Promise<void>][] = [
    ['清空', (m) => m.click('btn-clear')],
    [
      '选预设',
      async (m) => {
        const picker = m.byId<HTMLSelectElement>('pick-example');
        picker.value = '0';
        picker.dispatchEvent(new Event('change'));
        await vi.waitFor(() => expect(value(m, 'ta-p1')).not.toBe(typed.p1));
      },
    ],
    [
      '自测',
      async (m) => {
        await m.click('btn-selftest');
        await m.click('btn-confirm-run');
      },
    ],
    [
      '重写这一段',
      async (m) => {
        m.controller.actions.startRerun(pending);
        await settle();
        await m.click('btn-confirm-run');
      },
    ],
  ];
  const undoes: [string, (m: Mounted) => Promise<void>][] = [
    ['撤销 in the toast', (m) => m.click('toast-action')],
    [
      'Ctrl+Z outside a text field',
      async () => {
        document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'z', ctrlKey: true, bubbles: true }));
        await settle();
      },
    ],
  ];
  const cases = actions.flatMap(([name, act]) => undoes.map(([how, back]) => [name, how, act, back] as const));

  it.each(cases)('%s, then %s, puts all four texts back exactly', async (name, _how, act, back) => {
    const m = await started();
    captureStream(m);
    typeAll(m);
    await act(m);
    expect(texts(m)).not.toEqual(Object.values(typed));
    await back(m);
    expect(texts(m)).toEqual(Object.values(typed));
    expect(toast(m)).toBe(`已撤销${name}`);
  });

  it('leaves Ctrl+Z in a text field to the field, and an edit after the action ends the step', async () => {
    const m = await started();
    typeAll(m);
    await m.click('btn-clear');
    m.byId('ta-p1').dispatchEvent(new KeyboardEvent('keydown', { key: 'z', ctrlKey: true, bubbles: true }));
    expect(value(m, 'ta-p1')).toBe('');
    m.type('ta-p2', '新写的');
    document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'z', ctrlKey: true, bubbles: true }));
    expect(texts(m)).toEqual(['', '新写的', '', '']);
  });

  it('asks before a rerun replaces unsaved inputs, and 取消 keeps them and sends nothing', async () => {
    const m = await started();
    const stream = captureStream(m);
    typeAll(m);
    m.controller.actions.startRerun(pending);
    await settle();
    expect(m.byId('run-confirm').hidden).toBe(false);
    await m.click('btn-confirm-cancel');
    expect([m.byId('run-confirm').hidden, stream.current]).toEqual([true, null]);
    expect(texts(m)).toEqual(Object.values(typed));
  });
});
