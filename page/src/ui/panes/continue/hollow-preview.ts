// The hollowing preview: one row per line of the chapter. A whole book is some 20,000 rows, too
// many to lay out at once, so a long preview draws only the rows in view (and a screen's worth
// around them) and stands for the rest with the heights of its ::before and ::after (--above,
// --below). Each row's height is
// guessed from its characters and the preview's width, and corrected once the row is drawn.
import type { HollowRow } from '../../../engine/skeleton';
import { el, setChildren } from '../../dom';

// Up to this many rows are all drawn; the cost of laying them out is below a frame.
export const DRAWN_AT_ONCE = 400;

export interface HollowPreview {
  show(rows: HollowRow[]): void;
  clear(): void;
}

const wide = (code: number) => code >= 0x1100;

export function createHollowPreview(node: HTMLElement, view: Window): HollowPreview {
  let rows: HollowRow[] = [];
  let heights: number[] = [];
  // tops[i]: the height of the rows before row i; tops[rows.length] the height of them all.
  let tops: number[] = [];
  let padTop = 0;
  // The preview's tallest view: it is only as tall as its rows until the space for the rest is in.
  let reach = 0;
  const top = (i: number) => tops[i] ?? 0;

  const rowElement = (row: HollowRow) =>
    el('div', { class: ['hollow-line', row.hole ? 'hole' : 'keep'], text: row.text });

  const sumTops = () => {
    tops = new Array<number>(heights.length + 1);
    tops[0] = 0;
    for (let i = 0; i < heights.length; i++) tops[i + 1] = top(i) + (heights[i] ?? 0);
  };
  // The first row whose bottom is below `y`.
  const rowAt = (y: number) => {
    let lo = 0;
    let hi = rows.length - 1;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (top(mid + 1) <= y) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  };

  const guess = () => {
    const style = view.getComputedStyle(node);
    const font = parseFloat(style.fontSize) || 12.5;
    const line = parseFloat(style.lineHeight) || font * 1.7;
    padTop = parseFloat(style.paddingTop) || 0;
    reach = parseFloat(style.maxHeight) || 0;
    // The rows' own side padding is 4 px each.
    const sides = (parseFloat(style.paddingLeft) || 0) + (parseFloat(style.paddingRight) || 0) + 8;
    const width = Math.max(font, node.clientWidth - sides);
    heights = rows.map((row) => {
      if (row.text === '') return 0;
      let units = 0;
      for (let i = 0; i < row.text.length; i++) units += wide(row.text.charCodeAt(i)) ? 1 : 0.55;
      return Math.max(1, Math.ceil((units * font) / width)) * line;
    });
    sumTops();
  };

  const draw = () => {
    reach = Math.max(reach, node.clientHeight);
    const y = Math.max(0, node.scrollTop - padTop);
    const first = rowAt(Math.max(0, y - reach));
    const last = rowAt(y + 2 * reach);
    const drawn = rows.slice(first, last + 1).map(rowElement);
    setChildren(node, ...drawn);
    const place = () => {
      node.style.setProperty('--above', `${top(first)}px`);
      node.style.setProperty('--below', `${top(rows.length) - top(last + 1)}px`);
    };
    place();
    // A preview out of view (its tab or card hidden) has no heights to read; it is drawn again
    // when it is shown.
    if (node.clientWidth === 0) return;
    let moved = false;
    drawn.forEach((row, k) => {
      const height = row.offsetHeight;
      if (height !== heights[first + k]) {
        heights[first + k] = height;
        moved = true;
      }
    });
    if (moved) {
      sumTops();
      place();
    }
  };

  const clear = () => {
    rows = [];
    node.style.removeProperty('--above');
    node.style.removeProperty('--below');
    setChildren(node);
  };

  node.addEventListener('scroll', () => {
    if (rows.length > DRAWN_AT_ONCE) draw();
  });
  // Shown after being hidden, or of another width: the guesses start again. The border box keeps
  // its height (the preview's highest) while the rows drawn change.
  let width = 0;
  if (typeof ResizeObserver === 'function') {
    new ResizeObserver(() => {
      if (rows.length <= DRAWN_AT_ONCE || node.clientWidth === width) return;
      width = node.clientWidth;
      guess();
      draw();
    }).observe(node, { box: 'border-box' });
  }

  return {
    show(shown) {
      clear();
      if (shown.length <= DRAWN_AT_ONCE) {
        setChildren(node, ...shown.map(rowElement));
        return;
      }
      rows = shown;
      // The preview shows (it is empty while it has no rows) before its size can be read.
      setChildren(node, ...rows.slice(0, 1).map(rowElement));
      width = node.clientWidth;
      guess();
      node.scrollTop = 0;
      draw();
    },
    clear,
  };
}
