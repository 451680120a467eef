// The writer's draft (the three inputs and the hollowing box) kept by the backend across
// restarts. At start the draft is restored before the first-start preset, which then leaves it
// alone; afterwards each change is saved after a pause, one save at a time, the latest winning.
// Nothing is saved until the draft has been read, so a preset filled in first, or an input
// changed while the draft loads, can never replace the draft on disk.
import { errorText } from '../bridge/transport';

export interface DraftFields {
  p1: string;
  p2: string;
  skel: string;
  hollow: string;
}

// The answer of "load_draft": the draft or null, and where an unreadable draft was set aside.
export interface LoadedDraft {
  draft: DraftFields | null;
  set_aside: string | null;
}

export interface DraftTransport {
  saveDraft(draft: DraftFields): Promise<void>;
  loadDraft(): Promise<LoadedDraft>;
}

// The timer the saver waits on; the page passes the window's, tests their own.
export interface DraftTimer {
  set(run: () => void, ms: number): unknown;
  clear(handle: unknown): void;
}

export const DRAFT_PAUSE_MS = 800;

export const draftSetAsideText = (path: string) => `草稿无法读取，已移到 ${path}`;

export interface DraftOptions {
  transport: DraftTransport;
  timer: DraftTimer;
  // Fills the inputs with the restored draft.
  apply(draft: DraftFields): void;
  // Shows a toast: a draft set aside, or a draft that cannot be read or saved.
  toast(text: string): void;
  pauseMs?: number;
}

export interface Drafts {
  // Reads the draft and fills the inputs with it; resolves whether the first-start preset may
  // fill them (no draft, or an empty one). A failure to read keeps saving off, so that the
  // draft that could not be read is not replaced.
  restore(): Promise<{ presetMayFill: boolean }>;
  // The inputs changed: saved after the pause. `read` gives the fields when the save's turn
  // comes (null: nothing new), so a keystroke in a whole book does not copy the book.
  changed(read: () => DraftFields | null): void;
  // Saves a pending change now (before the window closes); resolves when it is written.
  flush(): Promise<void>;
}

const isEmpty = (d: DraftFields) => d.p1 === '' && d.p2 === '' && d.skel === '' && d.hollow === '';

export function createDrafts(options: DraftOptions): Drafts {
  const pause = options.pauseMs ?? DRAFT_PAUSE_MS;
  let restored = false;
  let pending: (() => DraftFields | null) | null = null;
  let handle: unknown = null;
  // One failure toast until a save succeeds again, not one per keystroke.
  let failed = false;

  function schedule() {
    if (handle !== null) options.timer.clear(handle);
    handle = options.timer.set(() => {
      handle = null;
      void write();
    }, pause);
  }

  // Saves run one after another; each takes the latest change when its turn comes.
  let chain: Promise<void> = Promise.resolve();
  function write(): Promise<void> {
    chain = chain.then(async () => {
      if (!pending) return;
      const draft = pending();
      pending = null;
      if (!draft) return;
      try {
        await options.transport.saveDraft(draft);
        failed = false;
      } catch (reason) {
        if (!failed) options.toast(errorText(reason));
        failed = true;
      }
    });
    return chain;
  }

  return {
    async restore() {
      let loaded: LoadedDraft;
      try {
        loaded = await options.transport.loadDraft();
      } catch (reason) {
        options.toast(errorText(reason));
        return { presetMayFill: false };
      }
      restored = true;
      if (loaded.set_aside !== null) options.toast(draftSetAsideText(loaded.set_aside));
      if (loaded.draft === null || isEmpty(loaded.draft)) return { presetMayFill: true };
      options.apply(loaded.draft);
      return { presetMayFill: false };
    },
    changed(read) {
      if (!restored) return;
      pending = read;
      schedule();
    },
    async flush() {
      if (handle !== null) {
        options.timer.clear(handle);
        handle = null;
      }
      await write();
    },
  };
}
