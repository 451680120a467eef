// The page's one notice: a new text replaces the one shown and restarts the hiding time.
import type { PageState, Timers, ToastAction, ToastKind } from './context';
import { el, setText } from './dom';

export const TOAST_MS = 4200;

export function createToast(
  state: PageState,
  element: () => HTMLElement | undefined,
  timers: Timers,
): (text: string, kind?: ToastKind, action?: ToastAction) => void {
  return (text, kind, action) => {
    const node = element();
    if (!node) return;
    setText(node, text);
    // One button after the text, such as 撤销; it hides the toast once clicked.
    if (action) {
      const run = () => {
        node.hidden = true;
        action.run();
      };
      node.append(
        el('button', {
          id: 'toast-action',
          class: 'btn ghost small toast-action',
          text: action.label,
          on: { click: run },
        }),
      );
    }
    node.className = kind === 'err' ? 'toast err' : 'toast';
    node.hidden = false;
    if (state.toastTimer !== null) timers.clearTimeout(state.toastTimer);
    state.toastTimer = timers.setTimeout(() => {
      state.toastTimer = null;
      node.hidden = true;
    }, TOAST_MS);
  };
}
