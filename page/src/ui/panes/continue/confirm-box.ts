// A question in the page before an action that replaces the writer's unsaved inputs and starts a
// paid run: its text, "替换并开始" and "取消". One question at a time; a new one replaces it.
import type { PaneContext } from '../../context';
import { el, setText } from '../../dom';

export interface ConfirmBox {
  root: HTMLElement;
  ask(text: string, proceed: () => void): void;
  dismiss(): void;
}

export function createConfirmBox(ctx: PaneContext): ConfirmBox {
  const text = el('span', { id: 'run-confirm-text', class: 'run-confirm-text' });
  const yes = el('button', { id: 'btn-confirm-run', class: 'btn primary small', text: '替换并开始' });
  const no = el('button', { id: 'btn-confirm-cancel', class: 'btn ghost small', text: '取消' });
  const root = el(
    'div',
    { id: 'run-confirm', class: 'run-confirm', attrs: { hidden: true, role: 'alertdialog' } },
    text,
    el('span', { class: 'run-confirm-buttons' }, yes, no),
  );
  ctx.els.runConfirm = root;
  let pending: (() => void) | null = null;
  const dismiss = () => {
    pending = null;
    root.hidden = true;
  };
  yes.addEventListener('click', () => {
    const proceed = pending;
    dismiss();
    proceed?.();
  });
  no.addEventListener('click', dismiss);
  return {
    root,
    ask(question, proceed) {
      pending = proceed;
      setText(text, question);
      root.hidden = false;
      // The question stands below the inputs; in a short window it would be out of sight.
      root.scrollIntoView({ block: 'nearest' });
      yes.focus({ preventScroll: true });
    },
    dismiss,
  };
}
