import { describe, expect, it, vi } from 'vitest';
import {
  BRIDGE_GLOBAL,
  chooseTransport,
  createShellTransport,
  errorText,
  type FullTransport,
  type ShellBridge,
  type SseEnd,
  type StreamRequest,
} from './transport';

type Handler = (event: { payload: unknown }) => void;

// A bridge double: records invocations, lets the test emit events and settle stream_sse.
function fakeBridge() {
  const listeners = new Map<string, Set<Handler>>();
  const calls: { name: string; args: Record<string, unknown> }[] = [];
  let settle: { resolve: (v: unknown) => void; reject: (e: unknown) => void } | undefined;
  const bridge: ShellBridge = {
    commands: {
      invoke(name, args) {
        calls.push({ name, args });
        if (name === 'stream_sse') {
          return new Promise((resolve, reject) => (settle = { resolve, reject }));
        }
        return Promise.resolve({ status: 200, body: 'ok', extra: 1 });
      },
    },
    events: {
      listen(name, handler) {
        const set = listeners.get(name) ?? new Set<Handler>();
        set.add(handler as Handler);
        listeners.set(name, set);
        return Promise.resolve(() => set.delete(handler as Handler));
      },
    },
  };
  const emit = (name: string, payload: unknown) =>
    [...(listeners.get(name) ?? [])].forEach((h) => h({ payload }));
  const count = () => [...listeners.values()].reduce((n, s) => n + s.size, 0);
  return { bridge, calls, emit, count, settle: () => settle! };
}

function streamRecord(id: string) {
  const chunks: string[] = [];
  const ends: SseEnd[] = [];
  const req: StreamRequest = {
    id,
    url: 'http://127.0.0.1:1/v1/continue',
    onChunk: (c) => chunks.push(c),
    onEnd: (e) => ends.push(e),
  };
  return { req, chunks, ends };
}

const tick = () => new Promise((r) => setTimeout(r, 0));

describe('stream subscription', () => {
  it('listens before invoking and delivers only its own id, ending once', async () => {
    const f = fakeBridge();
    const t = createShellTransport(f.bridge);
    const a = streamRecord('a');
    const b = streamRecord('b');
    const pa = t.stream(a.req);
    const pb = t.stream(b.req);
    await tick();
    expect(f.count()).toBe(4);
    expect(f.calls.filter((c) => c.name === 'stream_sse').map((c) => c.args)).toEqual([
      { id: 'a', url: a.req.url, headers: {}, body: '', proxy: null },
      { id: 'b', url: b.req.url, headers: {}, body: '', proxy: null },
    ]);
    f.emit('sse-chunk', { id: 'a', chunk: 'x' });
    f.emit('sse-chunk', { id: 'b', chunk: 'y' });
    f.emit('sse-chunk', null);
    f.emit('sse-end', { id: 'a', status: 200, error: null });
    f.emit('sse-end', { id: 'a', status: 200, error: null });
    f.emit('sse-chunk', { id: 'a', chunk: 'late' });
    expect(a.chunks).toEqual(['x']);
    expect(b.chunks).toEqual(['y']);
    expect(a.ends).toEqual([{ id: 'a', status: 200, error: null }]);
    expect(b.ends).toEqual([]);
    expect(f.count()).toBe(2);
    f.settle().resolve(null);
    await pb.then(() => undefined, () => undefined);
    void pa;
  });

  it('delivers a refused stream_sse once as an error and ignores later events', async () => {
    const f = fakeBridge();
    const t = createShellTransport(f.bridge);
    const s = streamRecord('s');
    const done = t.stream(s.req);
    await tick();
    f.settle().reject('流任务失败：task was cancelled');
    await done;
    f.emit('sse-end', { id: 's', status: 200, error: null });
    f.emit('sse-chunk', { id: 's', chunk: 'late' });
    expect(s.ends).toEqual([{ error: '流任务失败：task was cancelled' }]);
    expect(s.chunks).toEqual([]);
    expect(f.count()).toBe(0);
  });

  it('keeps the end already delivered when stream_sse answers later', async () => {
    const f = fakeBridge();
    const t = createShellTransport(f.bridge);
    const s = streamRecord('s');
    const done = t.stream(s.req);
    await tick();
    f.emit('sse-end', { id: 's', status: 401, error: '{"error":{}}' });
    f.settle().reject('流任务失败：late');
    await done;
    expect(s.ends).toEqual([{ id: 's', status: 401, error: '{"error":{}}' }]);
  });

  it('ends with the failure when a listen operation fails', async () => {
    const f = fakeBridge();
    f.bridge.events.listen = () => Promise.reject(new Error('no events'));
    const s = streamRecord('s');
    await createShellTransport(f.bridge).stream(s.req);
    expect(s.ends).toEqual([{ error: 'no events' }]);
    expect(f.calls).toEqual([]);
  });
});

describe('request', () => {
  it.each([
    ['missing method and headers', { url: 'u' }, { method: 'GET', url: 'u', headers: {}, body: null, proxy: null }],
    ['empty method, null headers', { url: 'u', method: '', headers: null, body: 'b', proxy: 'http://p:1' },
      { method: 'GET', url: 'u', headers: {}, body: 'b', proxy: 'http://p:1' }],
    ['given method kept', { url: 'u', method: 'post', headers: { A: '1' } },
      { method: 'post', url: 'u', headers: { A: '1' }, body: null, proxy: null }],
  ])('%s', async (_label, req, sent) => {
    const f = fakeBridge();
    const res = await createShellTransport(f.bridge).request(req);
    expect(f.calls).toEqual([{ name: 'http_request', args: sent }]);
    expect(res).toEqual({ status: 200, body: 'ok' });
  });

  it('rejects with an Error carrying the backend text', async () => {
    const f = fakeBridge();
    f.bridge.commands.invoke = () => Promise.reject('网络错误：refused');
    await expect(createShellTransport(f.bridge).request({ url: 'u' })).rejects.toThrow('网络错误：refused');
  });
});

describe('choosing the transport', () => {
  it.each([
    ['no bridge', {}],
    ['no event part', { [BRIDGE_GLOBAL]: { commands: { invoke: () => 0 } } }],
    ['no command part', { [BRIDGE_GLOBAL]: { events: { listen: () => 0 } } }],
  ])('falls back with %s', async (_label, win) => {
    const t = chooseTransport(win);
    await expect(t.request({ url: 'u' })).rejects.toThrow(/桌面客户端/);
    const onEnd = vi.fn();
    await t.stream({ id: 'x', url: 'u', onChunk: () => {}, onEnd });
    expect(onEnd).toHaveBeenCalledTimes(1);
    expect(onEnd.mock.calls[0]![0].error).toMatch(/桌面客户端/);
    await expect(t.cancel('x')).resolves.toBeUndefined();
    expect(t.saveResult).toBeUndefined();
    expect(t.pickFolder).toBeUndefined();
  });
});

describe('errorText', () => {
  it.each([
    ['a string', 'boom', 'boom'],
    ['an error', new Error('bad'), 'bad'],
    ['an empty message', { message: '' }, '[object Object]'],
    ['undefined', undefined, 'undefined'],
    ['a number', 4, '4'],
  ])('of %s', (_label, value, text) => expect(errorText(value)).toBe(text));
});

describe('operations of the results shelf and the save dialog', () => {
  type Op = (t: ReturnType<typeof createShellTransport>) => Promise<unknown>;
  it.each<[string, Op, string, Record<string, unknown>]>([
    [
      'setResultTitle',
      (t) => t.setResultTitle('/r', '2026-03-07', 'a.txt', '雨夜'),
      'set_result_title',
      { root: '/r', day: '2026-03-07', name: 'a.txt', title: '雨夜' },
    ],
    [
      'removeResult',
      (t) => t.removeResult('/r', '2026-03-07', 'a.txt'),
      'remove_result',
      { root: '/r', day: '2026-03-07', name: 'a.txt' },
    ],
    [
      'restoreResult',
      (t) => t.restoreResult('/r', '2026-03-07', 'a.txt', 'a~2.txt'),
      'restore_result',
      { root: '/r', day: '2026-03-07', name: 'a.txt', trashed: 'a~2.txt' },
    ],
    ['emptyTrash', (t) => t.emptyTrash('/r'), 'empty_trash', { root: '/r' }],
    ['openManuscript', (t) => t.openManuscript('/书'), 'open_manuscript', { path: '/书' }],
    [
      'acceptChapter',
      (t) => t.acceptChapter('/书', '第3章.txt', '新', '3-ab'),
      'accept_chapter',
      { path: '/书', name: '第3章.txt', text: '新', fingerprint: '3-ab' },
    ],
    [
      'restoreChapter',
      (t) => t.restoreChapter('/书', '第3章.txt', '1.txt', null),
      'restore_chapter',
      { path: '/书', name: '第3章.txt', version: '1.txt', fingerprint: null },
    ],
    ['pickTextFile', (t) => t.pickTextFile('选择书稿文件'), 'pick_text_file', { title: '选择书稿文件' }],
    [
      'saveText as before',
      (t) => t.saveText('a.txt', 'x'),
      'save_text',
      { defaultName: 'a.txt', content: 'x' },
    ],
    [
      'saveText with a title and a start folder',
      (t) => t.saveText('a.txt', 'x', '导出为一个文件', '/home/u/output'),
      'save_text',
      { defaultName: 'a.txt', content: 'x', title: '导出为一个文件', startFolder: '/home/u/output' },
    ],
  ])('%s invokes its command with its arguments', async (_label, op, name, args) => {
    const f = fakeBridge();
    await op(createShellTransport(f.bridge));
    expect(f.calls).toEqual([{ name, args }]);
  });
});

describe('desktop commands', () => {
  // Each operation's command and record: the names and members the backend decodes.
  it.each([
    ['closeReady saved', (t: FullTransport) => t.closeReady(null), 'close_ready', { error: null }],
    [
      'closeReady failed',
      (t: FullTransport) => t.closeReady('保存失败'),
      'close_ready',
      { error: '保存失败' },
    ],
    ['copyText', (t: FullTransport) => t.copyText('第一行\n𠀀'), 'copy_text', { text: '第一行\n𠀀' }],
    ['openTextFile', (t: FullTransport) => t.openTextFile(), 'open_text_file', {}],
    [
      'saveDraft',
      (t: FullTransport) =>
        t.saveDraft({ p1: 'a', p2: 'b', skel: 'c', hollow: 'd', extra: 1 } as never),
      'save_draft',
      { p1: 'a', p2: 'b', skel: 'c', hollow: 'd' },
    ],
    ['loadDraft', (t: FullTransport) => t.loadDraft(), 'load_draft', {}],
    [
      'readDroppedFile',
      (t: FullTransport) => t.readDroppedFile('第十三章.txt', 'AAE='),
      'read_dropped_file',
      { name: '第十三章.txt', bytes: 'AAE=' },
    ],
  ] as const)('%s invokes its command with its record', async (_label, call, name, args) => {
    const f = fakeBridge();
    await call(createShellTransport(f.bridge));
    expect(f.calls).toEqual([{ name, args }]);
  });

  it('hands each close request to the handler until unlistened', async () => {
    const f = fakeBridge();
    const handler = vi.fn();
    const unlisten = await createShellTransport(f.bridge).onCloseRequested(handler);
    f.emit('close-requested', {});
    unlisten();
    f.emit('close-requested', {});
    expect(handler).toHaveBeenCalledTimes(1);
  });
});
