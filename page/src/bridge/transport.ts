// The page's one way to the backend: an operation per command over the shell's bridge, and a
// reduced fallback when the page runs outside the desktop shell.
import type { DraftFields, LoadedDraft } from '../drafts/drafts';
import { CLOSE_REQUESTED_EVENT, type OpenedText } from './desktop';
import { searchOverBridge, type ResultHits, type SearchCounts } from './search';

export interface BridgeEvent<T> {
  payload: T;
}
export type Unlisten = () => void;

// What the shell publishes on the window before the page's script runs.
export interface ShellBridge {
  commands: { invoke(name: string, args: Record<string, unknown>): Promise<unknown> };
  events: {
    listen<T>(name: string, handler: (event: BridgeEvent<T>) => void): Promise<Unlisten>;
  };
}

export const BRIDGE_GLOBAL = 'quillBridge';

export interface HttpRequest {
  method?: string | null;
  url: string;
  headers?: Record<string, string> | null;
  body?: string | null;
  proxy?: string | null;
}
export interface HttpResponse {
  status: number;
  body: string;
}
export interface SseChunk {
  id: string;
  chunk: string;
}
export interface SseEnd {
  id?: string;
  status?: number;
  error?: string | null;
}
export interface StreamRequest {
  id: string;
  url: string;
  headers?: Record<string, string> | null;
  body?: string | null;
  proxy?: string | null;
  onChunk(chunk: string): void;
  onEnd(end: SseEnd): void;
}
export interface SavedResult {
  dir: string;
  text_path: string;
  meta_path: string;
}
// One saved result in a day's folder: `chars` counts Unicode characters of the text, `tokens`
// is the count from its metadata document, null when there is none.
export interface ResultFile {
  name: string;
  chars: number;
  has_meta: boolean;
  tokens: number | null;
}
// One day's folder of results; the listing comes newest day first.
export interface ResultDay {
  day: string;
  files: ResultFile[];
}
// A result read back: its text and its metadata document's text, null when it has none.
export interface ResultContent {
  text: string;
  meta: string | null;
}

export interface FullTransport {
  request(req: HttpRequest): Promise<HttpResponse>;
  stream(req: StreamRequest): Promise<void>;
  cancel(id: string): Promise<unknown>;
  saveText(defaultName: string, content: string): Promise<string | null>;
  saveResult(
    root: string,
    day: string,
    name: string,
    content: string,
    metaJson: string,
  ): Promise<SavedResult>;
  resultsDir(root: string): Promise<string>;
  openResultsDir(root: string): Promise<string>;
  pickFolder(title: string): Promise<string | null>;
  listResults(root: string): Promise<ResultDay[]>;
  readResult(root: string, day: string, name: string): Promise<ResultContent>;
  openUrl(url: string): Promise<unknown>;
  protectSecret(plain: string): Promise<string>;
  recoverSecret(stored: string): Promise<string | null>;
  searchResults(
    root: string,
    id: string,
    query: string,
    onHits: (hits: ResultHits) => void,
  ): Promise<SearchCounts>;
  // The shell's request to stop and save a run before the window closes (close-guard.ts).
  onCloseRequested(handler: () => void): Promise<Unlisten>;
  // The answer to that request: null when saved, else what failed (the window stays open).
  closeReady(error: string | null): Promise<void>;
  copyText(text: string): Promise<void>;
  // The open dialog (.txt) and the picked file's text; null when cancelled.
  openTextFile(): Promise<OpenedText | null>;
  // A dropped file's bytes as base64 (base64OfBytes in desktop.ts), decoded by the backend.
  readDroppedFile(name: string, bytes: string): Promise<OpenedText>;
  // The draft kept across restarts (src/drafts): written whole, read back or set aside.
  saveDraft(draft: DraftFields): Promise<void>;
  loadDraft(): Promise<LoadedDraft>;
}

// Outside the shell only these three exist; every feature checks for the others first.
export type Transport = Pick<FullTransport, 'request' | 'stream' | 'cancel'> &
  Partial<Omit<FullTransport, 'request' | 'stream' | 'cancel'>>;

export const NOT_IN_SHELL_REQUEST =
  '页面未运行在Quillmere桌面客户端中，无法联网；请通过桌面程序 quillmere 启动';
export const NOT_IN_SHELL_STREAM = '页面未运行在Quillmere桌面客户端中，无法开始流式请求';

// The text of a rejection: a string as it is, else a non-empty `message`, else the value as text.
export function errorText(reason: unknown): string {
  if (typeof reason === 'string') return reason;
  if (reason !== null && reason !== undefined) {
    const message = (reason as { message?: unknown }).message;
    if (message !== undefined && message !== null && String(message) !== '') return String(message);
  }
  return String(reason);
}

export function createShellTransport(bridge: ShellBridge): FullTransport {
  const invoke = <T>(name: string, args: Record<string, unknown>) =>
    bridge.commands.invoke(name, args) as Promise<T>;

  async function stream(req: StreamRequest): Promise<void> {
    let closed = false;
    let unlistens: Unlisten[] = [];
    const close = () => {
      closed = true;
      for (const unlisten of unlistens) {
        try {
          unlisten();
        } catch {
          // One failing unlisten must not keep the others registered.
        }
      }
      unlistens = [];
    };
    const mine = (payload: { id?: unknown } | null | undefined) =>
      !!payload && payload.id === req.id && !closed;
    try {
      unlistens.push(
        await bridge.events.listen<SseChunk>('sse-chunk', (event) => {
          const payload = event?.payload;
          if (mine(payload)) req.onChunk(payload.chunk);
        }),
      );
      unlistens.push(
        await bridge.events.listen<SseEnd>('sse-end', (event) => {
          const payload = event?.payload;
          if (!mine(payload)) return;
          close();
          req.onEnd(payload);
        }),
      );
      await invoke('stream_sse', {
        id: req.id,
        url: req.url,
        headers: req.headers || {},
        body: req.body ?? '',
        proxy: req.proxy ?? null,
      });
    } catch (reason) {
      if (!closed) {
        close();
        req.onEnd({ error: errorText(reason) });
      }
    }
  }

  return {
    async request(req) {
      try {
        const res = await invoke<HttpResponse>('http_request', {
          method: req.method || 'GET',
          url: req.url,
          headers: req.headers || {},
          body: req.body ?? null,
          proxy: req.proxy ?? null,
        });
        return { status: res.status, body: res.body };
      } catch (reason) {
        throw new Error(errorText(reason), { cause: reason });
      }
    },
    stream,
    cancel: (id) => invoke('stream_cancel', { id }),
    saveText: (defaultName, content) => invoke('save_text', { defaultName, content }),
    saveResult: (root, day, name, content, metaJson) =>
      invoke('save_result', { root, day, name, content, metaJson }),
    resultsDir: (root) => invoke('results_dir', { root }),
    openResultsDir: (root) => invoke('open_results_dir', { root }),
    pickFolder: (title) => invoke('pick_folder', { title }),
    listResults: (root) => invoke('list_results', { root }),
    readResult: (root, day, name) => invoke('read_result', { root, day, name }),
    openUrl: (url) => invoke('open_external', { url }),
    protectSecret: (plain) => invoke('protect_secret', { plain }),
    recoverSecret: (stored) => invoke('recover_secret', { stored }),
    searchResults: (root, id, query, onHits) => searchOverBridge(bridge, root, id, query, onHits),
    onCloseRequested: (handler) => bridge.events.listen(CLOSE_REQUESTED_EVENT, () => handler()),
    closeReady: (error) => invoke('close_ready', { error }),
    copyText: (text) => invoke('copy_text', { text }),
    openTextFile: () => invoke('open_text_file', {}),
    readDroppedFile: (name, bytes) => invoke('read_dropped_file', { name, bytes }),
    saveDraft: (draft) =>
      invoke('save_draft', { p1: draft.p1, p2: draft.p2, skel: draft.skel, hollow: draft.hollow }),
    loadDraft: () => invoke('load_draft', {}),
  };
}

export function createFallbackTransport(): Transport {
  return {
    request: () => Promise.reject(new Error(NOT_IN_SHELL_REQUEST)),
    stream: (req) => {
      if (req && typeof req.onEnd === 'function') req.onEnd({ error: NOT_IN_SHELL_STREAM });
      return Promise.resolve();
    },
    cancel: () => Promise.resolve(),
  };
}

// The shell's bridge when it is there with both parts, the fallback otherwise.
export function chooseTransport(win: Record<string, unknown>): Transport {
  const bridge = win[BRIDGE_GLOBAL] as Partial<ShellBridge> | undefined;
  if (
    bridge &&
    typeof bridge.commands?.invoke === 'function' &&
    typeof bridge.events?.listen === 'function'
  ) {
    return createShellTransport(bridge as ShellBridge);
  }
  return createFallbackTransport();
}
