import { describe, expect, it, vi } from 'vitest';
import type { SavedResult } from '../bridge/transport';
import {
  buildMetadata,
  createSaver,
  metadataText,
  readMetadata,
  type ResultSnapshot,
  type RunTake,
  type SaverDeps,
} from './record';
import { createStreamRecord, type StreamRecord } from './sse';

const AT = new Date(2026, 2, 7, 9, 30, 15).getTime();

function stream(fields: Partial<StreamRecord>): StreamRecord {
  return { ...createStreamRecord(), ...fields };
}

function snapshot(fields: Partial<ResultSnapshot> = {}): ResultSnapshot {
  return {
    text: '第一行\n第二行',
    inputs: { p1: '前章"一"\n第二行', p2: '前章二', skel: '　　【】' },
    stream: stream({
      text: '第一行\n第二行',
      finish: 'stop',
      usage: { prompt_tokens: 1200, completion_tokens: 345 },
      costUsd: 0.0123,
      model: 'quill-v4',
    }),
    startedAt: AT - 61500,
    lastCost: null,
    baseUrl: 'https://api.test',
    proxy: 'http://127.0.0.1:7890',
    outDir: '',
    key: 'qm-abcdefghijk',
    keyLabel: '写作账号',
    savedAt: null,
    ...fields,
  };
}

describe('metadata document', () => {
  it('writes every member in order with two-space indentation and unescaped Chinese', () => {
    expect(metadataText(buildMetadata(snapshot(), AT))).toBe(`{
  "schema": "quillmere.result/1",
  "app": {
    "name": "Quillmere Client",
    "version": "4.0.14"
  },
  "saved_at": "2026-03-07T09:30:15",
  "text_file": "quillmerev4-093015.txt",
  "text_chars": 7,
  "stats": {
    "p1_chars": 9,
    "p2_chars": 3,
    "skel_chars": 4
  },
  "request": {
    "base_url": "https://api.test",
    "proxy": "http://127.0.0.1:7890",
    "model": "quill-v4",
    "key_prefix": "qm-abcde",
    "key_label": "写作账号"
  },
  "params": {
    "p1": "前章\\"一\\"\\n第二行",
    "p2": "前章二",
    "skel": "　　【】"
  },
  "generation": {
    "prompt_tokens": 1200,
    "completion_tokens": 345,
    "cost_usd": 0.0123,
    "finish": "stop",
    "truncated": false,
    "wall_ms": 61500
  }
}`);
  });

  it('describes a page that has run nothing yet', () => {
    const doc = buildMetadata(
      snapshot({ inputs: null, stream: null, startedAt: null, key: '', keyLabel: '', proxy: '' }),
      AT,
    );
    expect(doc.stats).toEqual({ p1_chars: 0, p2_chars: 0, skel_chars: 0 });
    expect(doc.params).toEqual({ p1: '', p2: '', skel: '' });
    expect(doc.request).toMatchObject({ model: '', key_prefix: '', key_label: '', proxy: '' });
    expect(doc.generation).toEqual({
      prompt_tokens: null,
      completion_tokens: null,
      cost_usd: null,
      finish: '',
      truncated: false,
      wall_ms: null,
    });
  });

  it('counts a character outside the BMP as two code units', () => {
    const text = 'a'.repeat(999) + '𠀀';
    expect(buildMetadata(snapshot({ text }), AT).text_chars).toBe(1001);
  });

  it.each([
    ['the stream cost wins over the looked-up one', 0.5, 0.9, 0.5],
    ['the looked-up cost fills in', null, 0.9, 0.9],
    ['a looked-up cost that is no number is null', null, Number.NaN, null],
    ['neither gives null', null, null, null],
    ['a zero stream cost stays', 0, 0.9, 0],
  ])('cost: %s', (_name, streamCost, lastCost, cost) => {
    const doc = buildMetadata(snapshot({ stream: stream({ costUsd: streamCost }), lastCost }), AT);
    expect(doc.generation.cost_usd).toBe(cost);
  });

  it('records a stopped run without usage as client_abort with null tokens', () => {
    const doc = buildMetadata(
      snapshot({ stream: stream({ finish: 'client_abort', text: 'x' }) }),
      AT,
    );
    expect(doc.generation).toMatchObject({
      finish: 'client_abort',
      prompt_tokens: null,
      completion_tokens: null,
    });
  });

  it('keeps token counts as the service reported them', () => {
    const doc = buildMetadata(snapshot({ stream: stream({ usage: { prompt_tokens: 0 } }) }), AT);
    expect(doc.generation.prompt_tokens).toBe(0);
    expect(doc.generation.completion_tokens).toBeNull();
  });
});

function saverWith(transport: SaverDeps['transport'], text = '输出') {
  const toast = vi.fn();
  const refreshResults = vi.fn();
  // Every reading is a second later than the one before, the first being AT.
  let now = AT - 1000;
  const deps: SaverDeps = {
    transport,
    clock: { now: () => (now += 1000) },
    toast,
    refreshResults,
    store: { baseUrl: () => 'https://api.test', proxy: () => '', outDir: () => '/out' },
    key: () => 'qm-k',
    keyLabel: () => '',
  };
  const take: RunTake = {
    text,
    record: null,
    inputs: { p1: 'a', p2: 'b', skel: 'c' },
    startedAt: AT - 10,
    lastCost: null,
  };
  const saver = createSaver(deps);
  const snapshot = () => saver.snapshot(take);
  // A snapshot of the run, written at once.
  const save = (options: { auto?: boolean } = {}) =>
    saver.write(snapshot(), { auto: options.auto === true });
  return { saver: { ...saver, snapshot, save }, toast, refreshResults };
}

const savedAt = (text_path: string): SavedResult => ({
  dir: '/out/2026-03-07',
  text_path,
  meta_path: '',
});

describe('save', () => {
  it('writes the pair into the day folder with the file name of the save time', async () => {
    const saveResult = vi.fn(async () => savedAt('/out/2026-03-07/quillmerev4-093015.txt'));
    const { saver, toast, refreshResults } = saverWith({ saveResult });
    await expect(saver.save({ auto: true })).resolves.toBe(true);
    expect(saveResult).toHaveBeenCalledWith(
      '/out',
      '2026-03-07',
      'quillmerev4-093015.txt',
      '输出',
      expect.any(String),
    );
    const doc = JSON.parse((saveResult.mock.calls[0] as unknown as string[])[4]!);
    expect(doc).toMatchObject({
      saved_at: '2026-03-07T09:30:15',
      text_file: 'quillmerev4-093015.txt',
    });
    expect(toast).toHaveBeenCalledWith('已自动保存到输出文件夹');
    expect(refreshResults).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['automatic with a path', true, '/x.txt', '已自动保存到输出文件夹'],
    ['manual with a path', false, '/x.txt', '已保存到输出文件夹'],
    ['automatic without a path', true, '', '已自动保存'],
    ['manual without a path', false, '', '已保存'],
  ])('confirms a %s save', async (_name, auto, path, text) => {
    const { saver, toast } = saverWith({ saveResult: async () => savedAt(path) });
    await saver.save({ auto });
    expect(toast).toHaveBeenCalledWith(text);
  });

  it.each([
    ['a backend text', '成果文件夹必须是绝对路径：out', '保存失败：成果文件夹必须是绝对路径：out'],
    ['an error object', new Error('磁盘已满'), '保存失败：磁盘已满'],
  ])('reports a failure with %s and keeps nothing else', async (_name, reason, text) => {
    const { saver, toast, refreshResults } = saverWith({
      saveResult: () => Promise.reject(reason),
    });
    await expect(saver.save({ auto: true })).resolves.toBe(false);
    expect(toast).toHaveBeenCalledWith(text, 'err');
    expect(refreshResults).not.toHaveBeenCalled();
  });

  it.each([
    ['manual', false, [['还没有可保存的内容', 'err']]],
    ['automatic', true, []],
  ])('does nothing with an empty output (%s)', async (_name, auto, toasts) => {
    const saveResult = vi.fn();
    const { saver, toast } = saverWith({ saveResult }, '');
    await expect(saver.save({ auto })).resolves.toBe(false);
    expect(saveResult).not.toHaveBeenCalled();
    expect(toast.mock.calls).toEqual(toasts);
  });

  it.each([
    ['neither operation', {}, [['当前环境不支持保存文件', 'err']]],
    ['a save dialog that saves', { saveText: async () => 'C:/a.txt' }, [['已保存到 C:/a.txt']]],
    ['a save dialog that is cancelled', { saveText: async () => null }, [['已取消保存']]],
    [
      'a save dialog that fails',
      { saveText: () => Promise.reject('保存任务失败：x') },
      [['保存失败：保存任务失败：x', 'err']],
    ],
  ])('falls back outside the shell: %s', async (_name, transport, toasts) => {
    const { saver, toast } = saverWith(transport);
    await expect(saver.save({ auto: true })).resolves.toBe(false);
    expect(toast.mock.calls).toEqual(toasts);
  });

  it('offers the result name to the save dialog', async () => {
    const saveText = vi.fn(async () => null);
    await saverWith({ saveText }).saver.save();
    expect(saveText).toHaveBeenCalledWith('quillmerev4-093015.txt', '输出');
  });

  it('gives a second result saved in the same second a name of its own', async () => {
    const saveResult = vi.fn(async () => savedAt('/x'));
    const { saver } = saverWith({ saveResult });
    for (let i = 0; i < 3; i += 1) {
      const snap = saver.snapshot();
      snap.savedAt = AT + 400 * i;
      await saver.write(snap, { auto: true });
    }
    const calls = saveResult.mock.calls as unknown as string[][];
    expect(calls.map((call) => call[2])).toEqual([
      'quillmerev4-093015.txt',
      'quillmerev4-093015_2.txt',
      'quillmerev4-093015_3.txt',
    ]);
    // The listing orders names by bytes, descending: the latest save comes first.
    const names = calls.map((call) => call[2]!);
    expect([...names].sort().reverse()).toEqual([...names].reverse());
    expect(calls.map((call) => JSON.parse(call[4]!).text_file)).toEqual(
      calls.map((call) => call[2]),
    );
  });

  it('writes a result again under the same name, silently', async () => {
    const saveResult = vi.fn(async () => savedAt('/x'));
    const { saver, toast, refreshResults } = saverWith({ saveResult });
    const snap = saver.snapshot();
    await saver.write(snap, { auto: true });
    snap.lastCost = 0.25;
    await saver.write(snap, { auto: true, silent: true });
    const [first, second] = saveResult.mock.calls as unknown as string[][];
    expect(second!.slice(0, 4)).toEqual(first!.slice(0, 4));
    expect(JSON.parse(second![4]!).generation.cost_usd).toBe(0.25);
    expect(toast).toHaveBeenCalledTimes(1);
    expect(refreshResults).toHaveBeenCalledTimes(2);
  });
});

describe('reading a metadata document back', () => {
  it('reads what the writer wrote, extras included', () => {
    const doc = buildMetadata(
      snapshot({ extras: { chars_per_s: 12.5, rewrite: { from: { day: 'd', name: 'n.txt' }, kind: 'gap', gap: 1, sent_skel: 's' } } }),
      AT,
    );
    expect(readMetadata(metadataText(doc))).toEqual({
      params: { p1: '前章"一"\n第二行', p2: '前章二', skel: '　　【】' },
      generation: {
        prompt_tokens: 1200,
        completion_tokens: 345,
        cost_usd: 0.0123,
        finish: 'stop',
        truncated: false,
        wall_ms: 61500,
      },
      model: 'quill-v4',
      extras: { chars_per_s: 12.5, rewrite: { from: { day: 'd', name: 'n.txt' }, kind: 'gap', gap: 1, sent_skel: 's' } },
    });
  });

  it.each([
    ['no document', null],
    ['text that is not JSON', '{"params":'],
    ['a JSON array', '[1, 2]'],
    ['a JSON text', '"params"'],
  ])('counts %s as none', (_name, meta) => {
    expect(readMetadata(meta)).toBeNull();
  });

  it('takes members of another type as absent and texts as empty', () => {
    const doc = readMetadata(
      JSON.stringify({ params: { p1: 3, skel: ['x'] }, generation: 'stop', request: { model: null } }),
    );
    expect(doc).toEqual({
      params: { p1: '', p2: '', skel: '' },
      generation: {
        prompt_tokens: undefined,
        completion_tokens: undefined,
        cost_usd: undefined,
        finish: '',
        truncated: false,
        wall_ms: undefined,
      },
      model: '',
      extras: {},
    });
  });
});
