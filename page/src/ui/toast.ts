// The page's one notice: a new text replaces the one shown and restarts the hiding time. A notice
// may carry one action (an undo): a button after its text, which hides the notice and runs it.
import type { PageState, Timers, ToastAction, ToastKind } from './context';
import { el, setText } from './dom';

export const TOAST_MS = 4200;
// A notice with an action stays longer, for the writer to reach it.
export const TOAST_ACTION_MS = 8000;

export function createToast(
  state: PageState,
  element: () => HTMLElement | undefined,
  timers: Timers,
): (text: string, kind?: ToastKind, action?: ToastAction) => void {
  const hide = (node: HTMLElement) => {
    if (state.toastTimer !== null) timers.clearTimeout(state.toastTimer);
    state.toastTimer = null;
    node.hidden = true;
  };
  return (text, kind, action) => {
    const node = element();
    if (!node) return;
    setText(node, text);
    if (action) {
      node.append(
        el('button', {
          class: 'btn ghost small toast-action',
          text: action.label,
          on: {
            click: () => {
              hide(node);
              action.run();
            },
          },
        }),
      );
    }
    node.className = kind === 'err' ? 'toast err' : 'toast';
    node.hidden = false;
    if (state.toastTimer !== null) timers.clearTimeout(state.toastTimer);
    state.toastTimer = timers.setTimeout(
      () => {
        state.toastTimer = null;
        node.hidden = true;
      },
      action ? TOAST_ACTION_MS : TOAST_MS,
    );
  };
}
