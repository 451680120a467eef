// The page's one way to the backend: an operation per command over the shell's bridge, and a
// reduced fallback when the page runs outside the desktop shell.
import type { DraftFields, LoadedDraft } from '../drafts/drafts';
import { CLOSE_REQUESTED_EVENT, type OpenedText } from './desktop';
import { searchOverBridge, type ResultHits, type SearchCounts } from './search';
import { BRIDGE_GLOBAL, type BridgeEvent, type ShellBridge, type Unlisten } from './shell';
import type { Process, Updater } from './updater';

export { BRIDGE_GLOBAL, type BridgeEvent, type ShellBridge, type Unlisten } from './shell';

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
  // The chapter title (the text's first line when it is a title line, else the recorded
  // skeleton's), generation.finish and .truncated, what the result is ("merged", "gap",
  // "continue", "self_test") and the writer's own title; null when the result does not say.
  title?: string | null;
  finish?: string | null;
  truncated?: boolean | null;
  kind?: 'merged' | 'gap' | 'continue' | 'self_test' | null;
  own_title?: string | null;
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

// Where remove_result put a result: `trashed` is its text's name in the day's trash folder,
// which restoreResult takes back.
export interface TrashedResult {
  day: string;
  name: string;
  trashed: string;
}
export interface EmptiedTrash {
  removed: number;
}

// A manuscript as open_manuscript read it: a folder of chapter files, or one file holding the
// whole book. A file that cannot be decoded has a null `text` and its reason in `error`; the
// fingerprint of its bytes tells whether it changed on disk since.
export interface ManuscriptFile {
  name: string;
  text: string | null;
  encoding: string | null;
  fingerprint: string;
  error: string | null;
}
export interface ManuscriptFiles {
  path: string;
  kind: 'folder' | 'file';
  files: ManuscriptFile[];
}
// What a write into the manuscript left: the version (in its hidden versions folder) holding
// the text it replaced, "" when there was none, the file's new fingerprint, and the encoding
// the file is now in, named as ManuscriptFile's: an accepted text keeps the file's encoding
// unless that encoding cannot hold it (then "UTF-8"); "" for restored bytes that do not decode.
export interface ChapterWrite {
  version: string;
  fingerprint: string;
  encoding: string;
}

export interface FullTransport {
  request(req: HttpRequest): Promise<HttpResponse>;
  stream(req: StreamRequest): Promise<void>;
  cancel(id: string): Promise<unknown>;
  // `title` (blank or missing: "保存续写结果") and `startFolder` (an absolute folder the dialog
  // opens in; missing: the system's default place) are optional.
  saveText(
    defaultName: string,
    content: string,
    title?: string,
    startFolder?: string,
  ): Promise<string | null>;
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
  // The update commands ("update_check", "update_install", "relaunch"), loaded on first use.
  updates(): Promise<Updater & Process>;
  setResultTitle(root: string, day: string, name: string, title: string): Promise<null>;
  removeResult(root: string, day: string, name: string): Promise<TrashedResult>;
  restoreResult(root: string, day: string, name: string, trashed: string): Promise<null>;
  emptyTrash(root: string): Promise<EmptiedTrash>;
  openManuscript(path: string): Promise<ManuscriptFiles>;
  // `fingerprint` null writes even when the file changed since it was opened.
  acceptChapter(
    path: string,
    name: string,
    text: string,
    fingerprint: string | null,
  ): Promise<ChapterWrite>;
  restoreChapter(
    path: string,
    name: string,
    version: string,
    fingerprint: string | null,
  ): Promise<ChapterWrite>;
  pickTextFile(title: string): Promise<string | null>;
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

// One "sse-chunk" event: its stream's id and its text, or null for an event without a payload.
export function chunkOf(event: BridgeEvent<SseChunk> | null | undefined): SseChunk | null {
  return event?.payload ?? null;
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
          const chunk = chunkOf(event);
          if (chunk && mine(chunk)) req.onChunk(chunk.chunk);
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
    saveText: (defaultName, content, title, startFolder) =>
      invoke('save_text', {
        defaultName,
        content,
        ...(title === undefined ? {} : { title }),
        ...(startFolder === undefined ? {} : { startFolder }),
      }),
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
    updates: async () => {
      const { createProcess, createUpdater } = await import('./updater');
      return { ...createUpdater(bridge), ...createProcess(bridge) };
    },
    setResultTitle: (root, day, name, title) =>
      invoke('set_result_title', { root, day, name, title }),
    removeResult: (root, day, name) => invoke('remove_result', { root, day, name }),
    restoreResult: (root, day, name, trashed) =>
      invoke('restore_result', { root, day, name, trashed }),
    emptyTrash: (root) => invoke('empty_trash', { root }),
    openManuscript: (path) => invoke('open_manuscript', { path }),
    acceptChapter: (path, name, text, fingerprint) =>
      invoke('accept_chapter', { path, name, text, fingerprint }),
    restoreChapter: (path, name, version, fingerprint) =>
      invoke('restore_chapter', { path, name, version, fingerprint }),
    pickTextFile: (title) => invoke('pick_text_file', { title }),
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
