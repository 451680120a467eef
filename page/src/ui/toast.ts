// The page's one notice: a new text replaces the one shown and restarts the hiding time. A notice
// may carry one action (the "撤销" of an action that replaced texts): a button that stands at the
// end of the notice, beside it in the document so that the notice's text stays its own.
import type { PageState, Timers, ToastAction, ToastKind } from './context';
import { el, setText } from './dom';

export const TOAST_MS = 4200;

export function createToast(
  state: PageState,
  element: () => HTMLElement | undefined,
  timers: Timers,
): (text: string, kind?: ToastKind, action?: ToastAction) => void {
  let button: HTMLButtonElement | null = null;
  let current: ToastAction | null = null;
  const hide = (node: HTMLElement) => {
    if (state.toastTimer !== null) timers.clearTimeout(state.toastTimer);
    state.toastTimer = null;
    node.hidden = true;
    if (button) button.hidden = true;
    current = null;
  };
  const buttonFor = (node: HTMLElement) => {
    if (!button) {
      button = el('button', { id: 'toast-action', class: 'toast-action', attrs: { hidden: true } });
      button.addEventListener('click', () => {
        const action = current;
        hide(node);
        action?.run();
      });
      node.after(button);
    }
    return button;
  };
  return (text, kind, action) => {
    const node = element();
    if (!node) return;
    setText(node, text);
    node.className = ['toast', kind === 'err' ? 'err' : '', action ? 'with-action' : '']
      .filter(Boolean)
      .join(' ');
    node.hidden = false;
    current = action ?? null;
    if (action) {
      const shown = buttonFor(node);
      setText(shown, action.label);
      shown.hidden = false;
    } else if (button) {
      button.hidden = true;
    }
    if (state.toastTimer !== null) timers.clearTimeout(state.toastTimer);
    state.toastTimer = timers.setTimeout(() => hide(node), TOAST_MS);
  };
}
