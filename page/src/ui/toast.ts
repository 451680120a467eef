// The page's one notice: a new text replaces the one shown and restarts the hiding time. A text
// after a line feed shows as the toast's details.
import type { PageState, Timers, ToastKind } from './context';
import { setTextWithDetails } from './details';

export const TOAST_MS = 4200;

export function createToast(
  state: PageState,
  element: () => HTMLElement | undefined,
  timers: Timers,
): (text: string, kind?: ToastKind) => void {
  return (text, kind) => {
    const node = element();
    if (!node) return;
    setTextWithDetails(node, text);
    node.className = kind === 'err' ? 'toast err' : 'toast';
    node.hidden = false;
    if (state.toastTimer !== null) timers.clearTimeout(state.toastTimer);
    state.toastTimer = timers.setTimeout(() => {
      state.toastTimer = null;
      node.hidden = true;
    }, TOAST_MS);
  };
}
