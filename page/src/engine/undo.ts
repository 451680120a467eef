// One step back for the actions that replace what the writer typed (清空, a preset, the self-test,
// a rerun's inputs): the four texts as they were just before, kept until the next such action or
// the writer's next edit. And whether an action that also starts a paid run would replace texts
// that no saved result holds, so that it asks first.
import { isBlank, trimWhiteSpace } from '../text/whitespace';
import type { RunInputs } from './record';

// The three inputs and the hollowing box.
export interface PaneTexts extends RunInputs {
  hollow: string;
}

export interface UndoStep {
  // What the action was, for the toast after the undo.
  label: string;
  texts: PaneTexts;
}

export interface Undo {
  remember(label: string, texts: PaneTexts): void;
  // The step, once; null when there is none.
  take(): UndoStep | null;
  forget(): void;
}

export function createUndo(): Undo {
  let step: UndoStep | null = null;
  return {
    remember(label, texts) {
      step = { label, texts: { ...texts } };
    },
    take() {
      const taken = step;
      step = null;
      return taken;
    },
    forget() {
      step = null;
    },
  };
}

export function undoneToast(label: string): string {
  return `已撤销${label}`;
}

export const sameInputs = (a: RunInputs, b: RunInputs) =>
  (['p1', 'p2', 'skel'] as const).every((field) => trimWhiteSpace(a[field]) === trimWhiteSpace(b[field]));

// Whether putting `next` into the inputs loses text: they are not blank, and neither the saved
// run's inputs nor `next` already hold them.
export function replacesUnsaved(current: RunInputs, saved: RunInputs | null, next: RunInputs): boolean {
  if ([current.p1, current.p2, current.skel].every(isBlank)) return false;
  return !sameInputs(current, next) && !(saved !== null && sameInputs(current, saved));
}

export function confirmText(what: string, estimate: string): string {
  const cost = estimate === '' ? '' : `，${estimate}`;
  return `${what}会替换还没有保存过的输入（可以撤销），并开始一次计费的超分${cost}。`;
}
