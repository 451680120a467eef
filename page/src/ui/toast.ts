// The page's one notice: a new text replaces the one shown and restarts the hiding time. A notice
// may carry one action, a button after its text (the "撤销" of an action that replaced texts).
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
    node.className = kind === 'err' ? 'toast err' : 'toast';
    node.hidden = false;
    const hide = () => {
      if (state.toastTimer !== null) timers.clearTimeout(state.toastTimer);
      state.toastTimer = null;
      node.hidden = true;
    };
    if (action) {
      const button = el('button', { id: 'toast-action', class: 'toast-action', text: action.label });
      button.addEventListener('click', () => {
        hide();
        action.run();
      });
      node.append(button);
    }
    if (state.toastTimer !== null) timers.clearTimeout(state.toastTimer);
    state.toastTimer = timers.setTimeout(() => {
      state.toastTimer = null;
      node.hidden = true;
    }, TOAST_MS);
  };
}
