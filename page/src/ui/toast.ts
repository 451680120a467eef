// The page's one notice: a new text replaces the one shown and restarts the hiding time.
import type { PageState, Timers, ToastKind } from './context';
import { setText } from './dom';

export const TOAST_MS = 4200;

export function createToast(
  state: PageState,
  element: () => HTMLElement | undefined,
  timers: Timers,
): (text: string, kind?: ToastKind) => void {
  return (text, kind) => {
    const node = element();
    if (!node) return;
    setText(node, text);
    node.className = kind === 'err' ? 'toast err' : 'toast';
    node.hidden = false;
    if (state.toastTimer !== null) timers.clearTimeout(state.toastTimer);
    state.toastTimer = timers.setTimeout(() => {
      state.toastTimer = null;
      node.hidden = true;
    }, TOAST_MS);
  };
}
