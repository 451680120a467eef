// A line that shows a text and, after its first line feed, the text's details: the plain cause
// of a failure first, the command's own words beneath it, smaller, for whoever needs them.
import { el } from './dom';

export function setTextWithDetails(node: HTMLElement, text: string): void {
  const cut = text.indexOf('\n');
  if (cut < 0) {
    node.textContent = text;
    return;
  }
  node.replaceChildren(
    text.slice(0, cut),
    el('span', { class: 'details', text: text.slice(cut + 1) }),
  );
}
