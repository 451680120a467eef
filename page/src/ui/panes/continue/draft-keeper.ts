// What keeps the writer's text when the page goes away: the draft of the three inputs and the
// hollowing box, saved through the backend and restored at start, and the answer to the shell
// when the window is closed during a run (stop, save what arrived, then let it close).
import { guardClose } from '../../../bridge/close-guard';
import { createDrafts, type DraftFields } from '../../../drafts/drafts';
import type { PaneContext } from '../../context';

export interface DraftTarget {
  fields(): DraftFields;
  apply(draft: DraftFields): void;
  // Stops the run if one streams; resolves once its save is written, else with the failure.
  stopAndSave(): Promise<true | string>;
  // The failure that kept the window open, shown where it stays.
  showCloseError(text: string): void;
}

export interface DraftKeeper {
  // The inputs may have changed (typed, filled, cleared).
  changed(): void;
  // Resolves once the draft has been read: whether the first-start preset may fill the inputs.
  presetMayFill: Promise<boolean>;
}

const same = (a: DraftFields, b: DraftFields) =>
  a.p1 === b.p1 && a.p2 === b.p2 && a.skel === b.skel && a.hollow === b.hollow;

export function createDraftKeeper(ctx: PaneContext, target: DraftTarget): DraftKeeper {
  const { transport, timers, toast } = ctx;
  let last: DraftFields | null = null;
  const drafts =
    transport.saveDraft && transport.loadDraft
      ? createDrafts({
          transport: { saveDraft: transport.saveDraft, loadDraft: transport.loadDraft },
          timer: { set: (run, ms) => timers.setTimeout(run, ms), clear: timers.clearTimeout },
          apply(draft) {
            last = { ...draft };
            target.apply(draft);
          },
          toast: (text) => toast(text, 'err'),
        })
      : null;

  if (transport.onCloseRequested && transport.closeReady) {
    const close = { onCloseRequested: transport.onCloseRequested, closeReady: transport.closeReady };
    void guardClose(close, async () => {
      const saved = await target.stopAndSave();
      await drafts?.flush();
      if (saved !== true) target.showCloseError(saved);
      return saved;
    });
  }
  // A reload of the page keeps what the pause had not written yet.
  ctx.window.addEventListener('pagehide', () => void drafts?.flush());

  return {
    // Called on every keystroke: the fields are read and compared only when the save is due.
    changed() {
      drafts?.changed(() => {
        const fields = target.fields();
        if (last && same(last, fields)) return null;
        last = fields;
        return fields;
      });
    },
    presetMayFill: drafts ? drafts.restore().then((r) => r.presetMayFill) : Promise.resolve(true),
  };
}
