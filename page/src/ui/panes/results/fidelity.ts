// The fidelity marks of the "纯AI" view: how many of the skeleton's own lines came back
// unchanged, with only spacing or punctuation width changed, changed or missing, and for each
// changed or missing one a row with its inline diff; a click on a row scrolls "输出" to the copy.
import type { AnchorFidelity, FidelityReport } from '../../../engine/fidelity';
import { fidelityText } from '../../../engine/reviewtexts';
import { el, setChildren, setText } from '../../dom';

export interface FidelityBox {
  root: HTMLElement;
  show(report: FidelityReport | null, output: HTMLElement): void;
}

// Scrolls the box to the text at the offset of its one text node and selects that line.
export function revealOffset(box: HTMLElement, offset: number, length: number): void {
  const node = box.firstChild;
  if (!node || node.nodeType !== Node.TEXT_NODE) return;
  const text = node.textContent ?? '';
  const end = Math.min(text.length, offset + Math.max(1, length));
  const range = box.ownerDocument.createRange();
  range.setStart(node, Math.min(offset, text.length));
  range.setEnd(node, end);
  const top = range.getBoundingClientRect().top - box.getBoundingClientRect().top;
  box.scrollTop += top - box.clientHeight / 3;
  const selection = box.ownerDocument.getSelection();
  selection?.removeAllRanges();
  selection?.addRange(range);
}

// Unchanged stretches longer than this keep only their ends around the changes.
const CONTEXT = 12;

function shortened(text: string, first: boolean, last: boolean): string {
  if (text.length <= 2 * CONTEXT) return text;
  if (first && last) return text;
  if (first) return '…' + text.slice(-CONTEXT);
  if (last) return text.slice(0, CONTEXT) + '…';
  return text.slice(0, CONTEXT) + '…' + text.slice(-CONTEXT);
}

function diffView(entry: AnchorFidelity): HTMLElement {
  if (entry.status === 'missing') {
    return el('span', { class: 'fd-missing', text: entry.anchor.trim() });
  }
  const last = entry.diff.length - 1;
  return el(
    'span',
    { class: 'fd-diff' },
    ...entry.diff.map((part, i) =>
      part.op === 'same'
        ? el('span', { class: 'fd-same', text: shortened(part.text, i === 0, i === last) })
        : el('span', { class: `fd-${part.op}`, text: part.text }),
    ),
  );
}

const LABELS: Record<AnchorFidelity['status'], string> = {
  unchanged: '原样',
  punctuation: '仅标点',
  changed: '改动',
  missing: '漏抄',
};

export function createFidelityBox(): FidelityBox {
  const line = el('div', { id: 'rfid-pure', class: 'rfid-line' });
  const list = el('div', { id: 'rfid-list', class: 'rfid-list' });
  const root = el('div', { class: 'rfid', attrs: { hidden: true } }, line, list);

  return {
    root,
    show(report, output) {
      root.hidden = report === null;
      setText(line, report ? fidelityText(report) : '');
      if (!report) {
        setChildren(list);
        return;
      }
      const flagged = report.anchors.filter((a) => a.status === 'changed' || a.status === 'missing');
      setChildren(
        list,
        ...flagged.map((entry) =>
          el(
            'button',
            {
              class: ['rfid-item', `rfid-${entry.status}`],
              attrs: { disabled: entry.offset < 0, title: entry.anchor.trim() },
              on: { click: () => revealOffset(output, entry.offset, entry.copy.length) },
            },
            el('span', { class: 'rfid-tag', text: LABELS[entry.status] }),
            diffView(entry),
          ),
        ),
      );
    },
  };
}
