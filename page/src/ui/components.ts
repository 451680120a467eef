// Shared pieces built from the element routine: a boxed section with its heading, and the lines
// that show a form's error or status.
import { el, setText, type Child } from './dom';

export function sbox(title: string, opts: { id?: string }, ...children: Child[]): HTMLElement {
  return el('section', { id: opts.id, class: 'sbox' }, el('h3', { class: 'sbox-title', text: title }), ...children);
}

// An error line that is hidden while it has nothing to say.
export function showError(line: HTMLElement, text: string): void {
  setText(line, text);
  line.hidden = text === '';
}
