// Shared pieces built from the element routine: a boxed section with its heading, a day's group
// of results, and the lines that show a form's error or status.
import { dayHeading } from '../engine/result-view';
import { setTextWithDetails } from './details';
import { el, type Child } from './dom';

// One day of a results listing (the list or the search hits), headed by the day and its count.
export function dayGroup(day: string, count: number, ...children: Child[]): HTMLElement {
  const heading = el('div', { class: 'rday-t', text: dayHeading(day, count) });
  return el('div', { class: 'rday' }, heading, ...children);
}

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

// An error line that is hidden while it has nothing to say; a text after a line feed shows as
// its details.
export function showError(line: HTMLElement, text: string): void {
  setTextWithDetails(line, text);
  line.hidden = text === '';
}
