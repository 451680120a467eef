// Test doubles for the interface's tests: a memory storage, a fake transport that records every
// call in order and answers service requests from a table, and a booted controller on a fresh
// document. Used only by `*.test.ts` files that run under happy-dom.
import { vi } from 'vitest';
import {
  createFallbackTransport,
  type FullTransport,
  type HttpRequest,
  type HttpResponse,
  type ResultDay,
  type Transport,
} from '../bridge/transport';
import type { KeyValueStorage } from '../settings/store';
import type { Controller, PaneEntry } from './context';
import { createController } from './controller';

export function memoryStorage(initial: Record<string, string> = {}) {
  const data = new Map(Object.entries(initial));
  const storage: KeyValueStorage = {
    getItem: (k) => data.get(k) ?? null,
    setItem: (k, v) => void data.set(k, String(v)),
    removeItem: (k) => void data.delete(k),
  };
  return { storage, data };
}

export interface Call {
  op: string;
  args: unknown[];
}

type Reply = HttpResponse | Error | ((req: HttpRequest) => Promise<HttpResponse>);

// The protected form the fake vault writes: recognisable, and never the key itself.
export const sealed = (plain: string) => 'qmk1:' + [...plain].reverse().join('');
const unsealed = (stored: string) => [...stored.slice(5)].reverse().join('');

export function fakeTransport(options: { shell?: boolean } = {}) {
  const calls: Call[] = [];
  // Answers by "METHOD path" (the address without the API origin); the default is 404.
  const replies = new Map<string, Reply>();
  let picked: () => Promise<string | null> = () => Promise.resolve(null);
  const record = (op: string, ...args: unknown[]) => calls.push({ op, args });

  const request = vi.fn(async (req: HttpRequest): Promise<HttpResponse> => {
    record('request', req);
    const path = req.url.replace(/^https?:\/\/[^/]+/, '');
    const reply = replies.get(`${req.method ?? 'GET'} ${path}`);
    if (reply === undefined) return { status: 404, body: '' };
    if (reply instanceof Error) throw reply;
    if (typeof reply === 'function') return reply(req);
    return reply;
  });
  const shell: FullTransport = {
    request,
    stream: vi.fn(async () => void record('stream')),
    cancel: vi.fn(async (id: string) => void record('cancel', id)),
    saveText: vi.fn(async (name: string) => (record('saveText', name), null)),
    saveResult: vi.fn(async (root: string, day: string, name: string) => {
      record('saveResult', root, day, name);
      return { dir: '/out/' + day, text_path: `/out/${day}/${name}.txt`, meta_path: '' };
    }),
    // Like the backend: an empty root is the default folder, anything else must be absolute.
    resultsDir: vi.fn(async (root: string) => {
      record('resultsDir', root);
      if (root === '') return '/home/u/output';
      if (!root.startsWith('/')) throw '成果文件夹必须是绝对路径：' + root;
      return root;
    }),
    openResultsDir: vi.fn(async (root: string) => {
      record('openResultsDir', root);
      return root || '/home/u/output';
    }),
    pickFolder: vi.fn(async (title: string) => (record('pickFolder', title), picked())),
    listResults: vi.fn(
      async (root: string): Promise<ResultDay[]> => (record('listResults', root), []),
    ),
    readResult: vi.fn(async (root: string, day: string, name: string) => {
      record('readResult', root, day, name);
      return { text: '', meta: null };
    }),
    openUrl: vi.fn(async (url: string) => void record('openUrl', url)),
    protectSecret: vi.fn(async (plain: string) => (record('protectSecret'), sealed(plain))),
    recoverSecret: vi.fn(async (stored: string) => (record('recoverSecret'), unsealed(stored))),
    searchResults: vi.fn(async (root: string, id: string, query: string) => {
      record('searchResults', root, id, query);
      return { hits: 0, results: 0, scanned: 0, truncated: false, cancelled: false };
    }),
    // Nothing newer is published; a test gives the operations of its own bridge.
    updates: vi.fn(async () => {
      record('updates');
      return { check: async () => null, relaunch: async () => undefined };
    }),
    setResultTitle: vi.fn(async (root: string, day: string, name: string, title: string) => {
      record('setResultTitle', root, day, name, title);
      return null;
    }),
    removeResult: vi.fn(async (root: string, day: string, name: string) => {
      record('removeResult', root, day, name);
      return { day, name, trashed: name };
    }),
    restoreResult: vi.fn(async (root: string, day: string, name: string, trashed: string) => {
      record('restoreResult', root, day, name, trashed);
      return null;
    }),
    emptyTrash: vi.fn(async (root: string) => (record('emptyTrash', root), { removed: 0 })),
    openManuscript: vi.fn(async (path: string) => {
      record('openManuscript', path);
      return { path, kind: 'folder' as const, files: [] };
    }),
    acceptChapter: vi.fn(
      async (path: string, name: string, text: string, fingerprint: string | null) => {
        record('acceptChapter', path, name, text, fingerprint);
        return { version: '1.txt', fingerprint: `${text.length}-0`, encoding: 'UTF-8' };
      },
    ),
    restoreChapter: vi.fn(
      async (path: string, name: string, version: string, fingerprint: string | null) => {
        record('restoreChapter', path, name, version, fingerprint);
        return { version: '2.txt', fingerprint: '0-0', encoding: 'UTF-8' };
      },
    ),
    pickTextFile: vi.fn(async (title: string) => (record('pickTextFile', title), picked())),
    onCloseRequested: vi.fn(async () => (record('onCloseRequested'), () => {})),
    closeReady: vi.fn(async (error: string | null) => void record('closeReady', error)),
    copyText: vi.fn(async (text: string) => void record('copyText', text)),
    openTextFile: vi.fn(async () => (record('openTextFile'), null)),
    readDroppedFile: vi.fn(async (name: string, bytes: string) => {
      record('readDroppedFile', name);
      return { text: atob(bytes), encoding: 'UTF-8', name };
    }),
    saveDraft: vi.fn(async () => void record('saveDraft')),
    loadDraft: vi.fn(async () => (record('loadDraft'), { draft: null, set_aside: null })),
  };
  const fallback = createFallbackTransport();
  const transport: Transport =
    options.shell === false
      ? {
          request: vi.fn((req: HttpRequest) => (record('request', req), fallback.request(req))),
          stream: fallback.stream,
          cancel: fallback.cancel,
        }
      : shell;
  return {
    transport,
    shell,
    calls,
    // The operations in the order they were called, requests as "METHOD path".
    ops: () =>
      calls.map((c) =>
        c.op === 'request'
          ? `${(c.args[0] as HttpRequest).method ?? 'GET'} ${(c.args[0] as HttpRequest).url.replace(/^https?:\/\/[^/]+/, '')}`
          : c.op,
      ),
    requests: () => calls.filter((c) => c.op === 'request').map((c) => c.args[0] as HttpRequest),
    reply(route: string, answer: Reply) {
      replies.set(route, answer);
    },
    json(route: string, status: number, body: unknown) {
      replies.set(route, { status, body: JSON.stringify(body) });
    },
    pickWith(answer: () => Promise<string | null>) {
      picked = answer;
    },
  };
}

export type FakeTransport = ReturnType<typeof fakeTransport>;

// Lets the pending promise continuations run; only microtasks, so fake timers do not stall it.
export async function settle(): Promise<void> {
  for (let i = 0; i < 50; i++) await Promise.resolve();
}

export interface Mounted {
  controller: Controller;
  fake: FakeTransport;
  data: Map<string, string>;
  byId<T extends HTMLElement = HTMLElement>(id: string): T;
  click(id: string): Promise<void>;
  type(id: string, text: string): void;
}

export async function mount(
  options: {
    storage?: Record<string, string>;
    fake?: FakeTransport;
    panes?: readonly PaneEntry[];
    now?: () => number;
  } = {},
): Promise<Mounted> {
  document.documentElement.removeAttribute('data-theme');
  document.body.replaceChildren();
  const app = document.createElement('div');
  app.id = 'app';
  document.body.append(app);
  const fake = options.fake ?? fakeTransport();
  const { storage, data } = memoryStorage(options.storage);
  const controller = createController({
    document,
    window,
    storage,
    transport: fake.transport,
    panes: options.panes,
    now: options.now,
  });
  await controller.boot();
  await settle();
  const byId = <T extends HTMLElement = HTMLElement>(id: string): T => {
    const node = document.getElementById(id);
    if (!node) throw new Error(`no element #${id}`);
    return node as T;
  };
  return {
    controller,
    fake,
    data,
    byId,
    async click(id) {
      byId(id).click();
      await settle();
    },
    type(id, text) {
      const input = byId<HTMLInputElement>(id);
      input.value = text;
      input.dispatchEvent(new Event('input', { bubbles: true }));
    },
  };
}
