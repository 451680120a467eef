// Shared pieces built from the element routine: a boxed section with its heading, and the lines
// that show a form's error or status.
import { el, setText, type Child } from './dom';

export function sbox(title: string, opts: { id?: string }, ...children: Child[]): HTMLElement {
  return el(
    'section',
    { id: opts.id, class: 'sbox' },
    el('h3', { class: 'sbox-title', text: title }),
    ...children,
  );
}

// A button with a fixed id whose click runs one action; a returned promise is the action's own.
export function button(
  id: string,
  cls: string,
  text: string,
  action: () => unknown,
): HTMLButtonElement {
  return el('button', { id, class: cls, text, on: { click: () => void action() } });
}

// An error line that is hidden while it has nothing to say.
export function showError(line: HTMLElement, text: string): void {
  setText(line, text);
  line.hidden = text === '';
}
