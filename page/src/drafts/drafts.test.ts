import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createDrafts, type DraftFields, type LoadedDraft } from './drafts';

const fields = (p1: string, rest: Partial<DraftFields> = {}): DraftFields => ({
  p1,
  p2: '',
  skel: '',
  hollow: '',
  ...rest,
});

function setUp(load: () => Promise<LoadedDraft>) {
  const saved: DraftFields[] = [];
  const applied: DraftFields[] = [];
  const toasts: string[] = [];
  let save: (d: DraftFields) => Promise<void> = async (d) => void saved.push(d);
  const drafts = createDrafts({
    transport: { loadDraft: load, saveDraft: (d) => save(d) },
    timer: { set: (run, ms) => setTimeout(run, ms), clear: (h) => clearTimeout(h as number) },
    apply: (d) => applied.push(d),
    toast: (t) => toasts.push(t),
    pauseMs: 500,
  });
  return { drafts, saved, applied, toasts, saveWith: (f: typeof save) => (save = f) };
}

const none = async (): Promise<LoadedDraft> => ({ draft: null, set_aside: null });

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('restoring', () => {
  it.each([
    ['no draft', { draft: null, set_aside: null }, true, [], []],
    ['an empty draft', { draft: fields(''), set_aside: null }, true, [], []],
    ['a draft', { draft: fields('第N-2章', { hollow: '整章' }), set_aside: null }, false, [fields('第N-2章', { hollow: '整章' })], []],
    [
      'a draft set aside',
      { draft: null, set_aside: '/d/drafts/draft.unreadable-1.json' },
      true,
      [],
      ['草稿无法读取，已移到 /d/drafts/draft.unreadable-1.json'],
    ],
  ] as const)('with %s fills the inputs and tells whether the preset may fill them', async (_l, answer, mayFill, applied, toasts) => {
    const t = setUp(async () => answer as LoadedDraft);
    expect(await t.drafts.restore()).toEqual({ presetMayFill: mayFill });
    expect(t.applied).toEqual(applied);
    expect(t.toasts).toEqual(toasts);
  });

  it('saves nothing before the draft is read, and nothing at all when it cannot be', async () => {
    const t = setUp(() => Promise.reject('读取草稿失败：找不到应用数据文件夹'));
    t.drafts.changed(() => fields('预设'));
    expect(await t.drafts.restore()).toEqual({ presetMayFill: false });
    t.drafts.changed(() => fields('预设'));
    await vi.runAllTimersAsync();
    await t.drafts.flush();
    expect(t.saved).toEqual([]);
    expect(t.toasts).toEqual(['读取草稿失败：找不到应用数据文件夹']);
  });
});

describe('saving', () => {
  it('waits for a pause in the changes and saves the latest once', async () => {
    const t = setUp(none);
    await t.drafts.restore();
    t.drafts.changed(() => fields('一'));
    await vi.advanceTimersByTimeAsync(400);
    t.drafts.changed(() => fields('一二'));
    await vi.advanceTimersByTimeAsync(400);
    expect(t.saved).toEqual([]);
    await vi.advanceTimersByTimeAsync(100);
    expect(t.saved).toEqual([fields('一二')]);
  });

  it('reads the fields once, when the pause ends, and saves nothing when they read null', async () => {
    const t = setUp(none);
    await t.drafts.restore();
    let reads = 0;
    let typed = '';
    for (const ch of '一二三四五') {
      typed += ch;
      t.drafts.changed(() => (reads++, fields(typed)));
    }
    expect(reads).toBe(0);
    await vi.advanceTimersByTimeAsync(500);
    expect(reads).toBe(1);
    expect(t.saved).toEqual([fields('一二三四五')]);
    t.drafts.changed(() => null);
    await t.drafts.flush();
    expect(t.saved).toHaveLength(1);
  });

  it('never runs two saves at once and ends with the latest change', async () => {
    const t = setUp(none);
    await t.drafts.restore();
    let finish: () => void = () => {};
    let running = 0;
    let most = 0;
    t.saveWith(async (d) => {
      running += 1;
      most = Math.max(most, running);
      await new Promise<void>((resolve) => (finish = resolve));
      running -= 1;
      t.saved.push(d);
    });
    t.drafts.changed(() => fields('一'));
    await vi.advanceTimersByTimeAsync(500);
    t.drafts.changed(() => fields('二'));
    await vi.advanceTimersByTimeAsync(500);
    t.drafts.changed(() => fields('三'));
    const flushed = t.drafts.flush();
    finish();
    await vi.advanceTimersByTimeAsync(0);
    finish();
    await flushed;
    expect(most).toBe(1);
    expect(t.saved.at(-1)).toEqual(fields('三'));
    expect(t.saved).not.toContainEqual(fields('二'));
  });

  it('toasts a failing save once until one succeeds again', async () => {
    const t = setUp(none);
    await t.drafts.restore();
    t.saveWith(() => Promise.reject('保存草稿失败（/d/drafts/draft.json）：No space left on device'));
    t.drafts.changed(() => fields('一'));
    await t.drafts.flush();
    t.drafts.changed(() => fields('二'));
    await t.drafts.flush();
    expect(t.toasts).toEqual(['保存草稿失败（/d/drafts/draft.json）：No space left on device']);
    t.saveWith(async (d) => void t.saved.push(d));
    t.drafts.changed(() => fields('三'));
    await t.drafts.flush();
    expect(t.saved).toEqual([fields('三')]);
  });
});
