// The find bar (Ctrl+F), a strip between the top bar and the body: it searches the visible tab's
// texts and its text areas, counts the matches and steps through them. The page searches itself
// rather than asking the web engine, whose find does not report matches inside text areas: a
// match in a text is marked by a box drawn over its place (the page's own nodes are never split;
// the output area appends to its text node), a match in a text area is selected there and
// scrolled to, measured on a hidden copy of the area.
import { el, setText } from './dom';

export const FIND_NONE = '无结果';
// More matches than this are counted as "this many or more".
export const FIND_CAP = 9999;

export type FindHit =
  | { kind: 'text'; node: Text; start: number }
  | { kind: 'field'; field: HTMLTextAreaElement; start: number };

const SKIPPED = new Set(['SCRIPT', 'STYLE', 'SELECT', 'OPTION', 'BUTTON', 'INPUT', 'TEMPLATE']);

// Case is ignored where lower-casing keeps every position (always, for Chinese).
function folded(text: string, fold: boolean): string {
  return fold ? text.toLowerCase() : text;
}

function shown(element: Element): boolean {
  if ((element as HTMLElement).hidden) return false;
  const view = element.ownerDocument.defaultView;
  return !view || view.getComputedStyle(element).display !== 'none';
}

// Every match of `needle` in the texts and text areas under `root` that are displayed, in the
// order of the document, up to FIND_CAP + 1.
export function findHits(root: HTMLElement, needle: string): FindHit[] {
  const hits: FindHit[] = [];
  if (needle === '') return hits;
  const fold = needle.toLowerCase().length === needle.length;
  const wanted = folded(needle, fold);
  const scan = (text: string, add: (start: number) => void) => {
    const haystack = folded(text, fold && text.toLowerCase().length === text.length);
    for (let at = haystack.indexOf(wanted); at !== -1; at = haystack.indexOf(wanted, at + wanted.length)) {
      if (hits.length > FIND_CAP) return;
      add(at);
    }
  };
  const walker = root.ownerDocument.createTreeWalker(root, 0x1 | 0x4, {
    acceptNode(node) {
      // A text area's own text is its first value; what it holds now is read below.
      if (node.nodeType === 3) return node.parentElement?.tagName === 'TEXTAREA' ? 2 : 1;
      const element = node as Element;
      if (SKIPPED.has(element.tagName) || !shown(element)) return 2;
      return 1;
    },
  });
  for (let node = walker.nextNode(); node && hits.length <= FIND_CAP; node = walker.nextNode()) {
    if (node.nodeType === 3) {
      const text = node as Text;
      scan(text.data, (start) => hits.push({ kind: 'text', node: text, start }));
    } else if (node instanceof HTMLTextAreaElement) {
      const field = node;
      scan(field.value, (start) => hits.push({ kind: 'field', field, start }));
    }
  }
  return hits;
}

export function countText(index: number, total: number): string {
  if (total === 0) return FIND_NONE;
  return `${index + 1}/${total > FIND_CAP ? `${FIND_CAP}+` : total}`;
}

interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

function scrollable(element: Element): boolean {
  if (element.scrollHeight <= element.clientHeight) return false;
  const view = element.ownerDocument.defaultView;
  return !!view && /auto|scroll/.test(view.getComputedStyle(element).overflowY);
}

// Scrolls every scrolling box from `from` outwards so that the box `where` gives is in view,
// a third of the way down.
function reveal(from: Element | null, where: () => Box | null) {
  for (let box = from; box; box = box.parentElement) {
    if (!scrollable(box)) continue;
    const target = where();
    if (!target) return;
    const frame = box.getBoundingClientRect();
    if (target.top < frame.top || target.top + target.height > frame.bottom) {
      box.scrollTop += target.top - frame.top - frame.height / 3;
    }
  }
}

// Where the characters start..end of a text area lie, relative to its border box and its
// scrolled content, measured on a copy of it with the same box and font.
function fieldBoxes(field: HTMLTextAreaElement, start: number, end: number): Box[] {
  const document = field.ownerDocument;
  const view = document.defaultView;
  if (!view) return [];
  const style = view.getComputedStyle(field);
  const copy = document.createElement('div');
  const props = [
    'box-sizing',
    'padding-top',
    'padding-right',
    'padding-bottom',
    'padding-left',
    'border-top-width',
    'border-right-width',
    'border-bottom-width',
    'border-left-width',
    'font-family',
    'font-size',
    'font-weight',
    'font-style',
    'letter-spacing',
    'word-spacing',
    'line-height',
    'text-indent',
    'text-transform',
    'tab-size',
    'word-break',
  ];
  for (const prop of props) copy.style.setProperty(prop, style.getPropertyValue(prop));
  Object.assign(copy.style, {
    position: 'absolute',
    visibility: 'hidden',
    top: '0',
    left: '-100000px',
    borderStyle: 'solid',
    whiteSpace: 'pre-wrap',
    overflowWrap: 'break-word',
    width: `${field.offsetWidth}px`,
    overflowY: field.scrollHeight > field.clientHeight ? 'scroll' : 'hidden',
  });
  const mark = document.createElement('span');
  mark.textContent = field.value.slice(start, end);
  copy.append(field.value.slice(0, start), mark);
  document.body.append(copy);
  const origin = copy.getBoundingClientRect();
  const boxes = [...mark.getClientRects()].map((r) => ({
    left: r.left - origin.left,
    top: r.top - origin.top,
    width: r.width,
    height: r.height,
  }));
  copy.remove();
  return boxes;
}

// The part of the window where an element's content shows: the window cut by every box around
// it that hides what overflows.
function clipOf(element: Element): Box {
  const view = element.ownerDocument.defaultView;
  let left = 0;
  let top = 0;
  let right = view?.innerWidth ?? 0;
  let bottom = view?.innerHeight ?? 0;
  for (let box: Element | null = element; box; box = box.parentElement) {
    if (view && view.getComputedStyle(box).overflowY === 'visible') continue;
    const r = box.getBoundingClientRect();
    left = Math.max(left, r.left);
    top = Math.max(top, r.top);
    right = Math.min(right, r.right);
    bottom = Math.min(bottom, r.bottom);
  }
  return { left, top, width: Math.max(0, right - left), height: Math.max(0, bottom - top) };
}

function cut(box: Box, clip: Box): Box | null {
  const left = Math.max(box.left, clip.left);
  const top = Math.max(box.top, clip.top);
  const right = Math.min(box.left + box.width, clip.left + clip.width);
  const bottom = Math.min(box.top + box.height, clip.top + clip.height);
  return right > left && bottom > top ? { left, top, width: right - left, height: bottom - top } : null;
}

export interface FindBar {
  root: HTMLElement;
  open(): void;
  close(): void;
  // Another tab is shown: an open bar searches that one.
  tabShown(): void;
}

// What is selected where the focus is, when it is short enough to be what the writer looks for.
function selectedWord(document: Document): string {
  const active = document.activeElement;
  const text =
    active instanceof HTMLTextAreaElement
      ? active.value.slice(active.selectionStart, active.selectionEnd)
      : (document.getSelection()?.toString() ?? '');
  return text !== '' && text.length <= 100 && !text.includes('\n') ? text : '';
}

export function createFindBar(document: Document, visiblePane: () => HTMLElement): FindBar {
  const input = el('input', {
    id: 'find-input',
    class: 'input find-input',
    attrs: { type: 'search', placeholder: '查找', 'aria-label': '查找', spellcheck: 'false' },
  });
  const count = el('span', {
    id: 'find-count',
    class: 'tokcount find-count',
    attrs: { 'aria-live': 'polite' },
  });
  const small = (id: string, text: string, title: string, action: () => void) =>
    el('button', { id, class: 'btn ghost small', text, attrs: { title }, on: { click: action } });
  const prev = small('find-prev', '上一个', '上一个（Shift+Enter）', () => step(-1));
  const next = small('find-next', '下一个', '下一个（Enter）', () => step(1));
  const closeButton = small('find-close', '关闭', '关闭（Esc）', () => close());
  const root = el(
    'div',
    { id: 'find-bar', class: 'findbar', attrs: { role: 'search', hidden: true } },
    input,
    count,
    prev,
    next,
    closeButton,
  );
  const marks = el('div', { id: 'find-marks', class: 'find-marks', attrs: { 'aria-hidden': 'true' } });
  root.append(marks);

  let hits: FindHit[] = [];
  let index = -1;
  let current: FindHit | null = null;
  let drawing = false;
  // The last measure of a match in a text area: measuring lays out the text before the match, so
  // it is done again only when the text or the width changed, not on every scroll.
  interface Measure {
    field: HTMLTextAreaElement;
    start: number;
    end: number;
    value: string;
    width: number;
    boxes: Box[];
  }
  let measured: Measure | null = null;
  const measure = (field: HTMLTextAreaElement, start: number, end: number): Box[] => {
    const m = measured;
    const same =
      m !== null &&
      m.field === field &&
      m.start === start &&
      m.end === end &&
      m.width === field.offsetWidth &&
      m.value === field.value;
    if (same) return m.boxes;
    const boxes = fieldBoxes(field, start, end);
    measured = { field, start, end, value: field.value, width: field.offsetWidth, boxes };
    return boxes;
  };

  const boxesOf = (hit: FindHit): { boxes: Box[]; clip: Box } => {
    const length = input.value.length;
    if (hit.kind === 'text') {
      const range = document.createRange();
      range.setStart(hit.node, hit.start);
      range.setEnd(hit.node, Math.min(hit.node.length, hit.start + length));
      const parent = hit.node.parentElement as Element;
      return { boxes: [...range.getClientRects()], clip: clipOf(parent) };
    }
    const { field } = hit;
    const frame = field.getBoundingClientRect();
    const boxes = measure(field, hit.start, hit.start + length).map((b) => ({
      ...b,
      left: frame.left + b.left - field.scrollLeft,
      top: frame.top + b.top - field.scrollTop,
    }));
    return { boxes, clip: clipOf(field) };
  };

  const draw = () => {
    drawing = false;
    if (root.hidden || !current) {
      marks.replaceChildren();
      return;
    }
    const { boxes, clip } = boxesOf(current);
    marks.replaceChildren(
      ...boxes.flatMap((box) => {
        const seen = cut(box, clip);
        if (!seen) return [];
        const mark = el('div', { class: 'find-mark' });
        Object.assign(mark.style, {
          left: `${seen.left}px`,
          top: `${seen.top}px`,
          width: `${seen.width}px`,
          height: `${seen.height}px`,
        });
        return [mark];
      }),
    );
  };
  const redraw = () => {
    if (drawing || root.hidden) return;
    drawing = true;
    const view = document.defaultView;
    if (view) view.requestAnimationFrame(draw);
    else draw();
  };

  const showHit = (hit: FindHit) => {
    const length = input.value.length;
    if (hit.kind === 'field') {
      const { field } = hit;
      field.setSelectionRange(hit.start, hit.start + length);
      const first = measure(field, hit.start, hit.start + length)[0];
      const above = first && first.top < field.scrollTop;
      const below = first && first.top + first.height > field.scrollTop + field.clientHeight;
      if (first && (above || below)) {
        field.scrollTop = first.top - field.clientHeight / 3;
      }
      reveal(field.parentElement, () => boxesOf(hit).boxes[0] ?? null);
    } else {
      reveal(hit.node.parentElement, () => boxesOf(hit).boxes[0] ?? null);
    }
    draw();
  };

  const same = (a: FindHit, b: FindHit) =>
    a.start === b.start &&
    (a.kind === 'text'
      ? b.kind === 'text' && a.node === b.node
      : b.kind === 'field' && a.field === b.field);

  // Searches again (the texts may have changed) and moves `by` matches from the current one; 0
  // stays on it, or takes the first.
  function step(by: number) {
    hits = findHits(visiblePane(), input.value);
    const at = current ? hits.findIndex((hit) => same(hit, current as FindHit)) : -1;
    if (hits.length === 0) index = -1;
    else if (at === -1) index = by < 0 ? hits.length - 1 : Math.min(Math.max(index, 0), hits.length - 1);
    else index = (at + by + hits.length) % hits.length;
    current = index === -1 ? null : (hits[index] as FindHit);
    setText(count, input.value === '' ? '' : countText(index, hits.length));
    count.classList.toggle('over', input.value !== '' && hits.length === 0);
    if (current) showHit(current);
    else draw();
  }

  function open() {
    const word = root.hidden ? selectedWord(document) : '';
    if (word !== '') {
      input.value = word;
      current = null;
    }
    root.hidden = false;
    input.focus();
    input.select();
    if (input.value !== '') step(0);
  }

  // Closing leaves the match selected: in its text area, with the focus there, or in the page.
  function close() {
    root.hidden = true;
    marks.replaceChildren();
    measured = null;
    const hit = current;
    current = null;
    index = -1;
    if (!hit) return;
    const length = input.value.length;
    if (hit.kind === 'field') {
      hit.field.focus({ preventScroll: true });
      hit.field.setSelectionRange(hit.start, hit.start + length);
    } else if (hit.node.isConnected) {
      const range = document.createRange();
      range.setStart(hit.node, hit.start);
      range.setEnd(hit.node, Math.min(hit.node.length, hit.start + length));
      const selection = document.getSelection();
      selection?.removeAllRanges();
      selection?.addRange(range);
    }
  }

  input.addEventListener('input', () => {
    current = null;
    index = 0;
    step(0);
  });
  input.addEventListener('keydown', (event) => {
    if (event.isComposing) return;
    if (event.key === 'Enter') {
      event.preventDefault();
      step(event.shiftKey ? -1 : 1);
    } else if (event.key === 'Escape') {
      // The bar's Esc closes it; it does not reach the page (where it would stop a run).
      event.preventDefault();
      event.stopPropagation();
      close();
    }
  });
  document.addEventListener(
    'keydown',
    (event) => {
      if (event.isComposing) return;
      const key = event.key.toLowerCase();
      if ((event.ctrlKey || event.metaKey) && !event.altKey && key === 'f') {
        event.preventDefault();
        open();
      } else if (event.key === 'F3' && !root.hidden) {
        event.preventDefault();
        step(event.shiftKey ? -1 : 1);
      }
    },
    true,
  );
  document.addEventListener('scroll', redraw, true);
  document.defaultView?.addEventListener('resize', redraw);

  return {
    root,
    open,
    close,
    tabShown() {
      if (root.hidden) return;
      current = null;
      index = 0;
      step(0);
    },
  };
}
