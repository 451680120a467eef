// What the window shows of a run while it streams. At its start the output box is brought into
// view (with the run buttons above it when both fit); while the box grows the page follows its
// end, until the writer scrolls the page away from it. Screen readers hear the start and the end
// through a status line of their own rather than every piece of text as it arrives.
import { writerChars } from '../../../engine/token-counts';
import { grouped } from '../../../text/format';
import { el, setText } from '../../dom';
import { FOLLOW_MARGIN_PX } from './output-area';

// Room kept below the output's end for the toast, which sits at the window's bottom right.
export const TOAST_ROOM_PX = 72;

export const RUN_STARTED = '开始生成';
export const runEndedText = (text: string) => `生成结束，共 ${grouped(writerChars(text))} 字`;

export interface RunViewParts {
  // The page's scrolling body.
  scroller: HTMLElement;
  // The run buttons' row, kept in view with the output when both fit.
  top: HTMLElement;
  out: HTMLElement;
}

export interface RunView {
  // A polite status line, visually hidden.
  status: HTMLElement;
  started(): void;
  // The run ended: the notice it left, or '' for none, and the output's text.
  ended(notice: string, text: string): void;
}

export function createRunView(parts: RunViewParts): RunView {
  const { scroller, top, out } = parts;
  const status = el('div', {
    id: 'run-status',
    class: 'sr-only',
    attrs: { role: 'status', 'aria-live': 'polite' },
  });
  let streaming = false;
  let following = false;
  // The position the page was last scrolled to here, to tell the writer's scrolling from ours.
  let ours: number | null = null;

  const scrollBy = (delta: number) => {
    if (delta <= 0) return;
    scroller.scrollTop += delta;
    ours = scroller.scrollTop;
  };
  // How far the page must scroll down for the output's end, at `height`, to show above the toast,
  // without scrolling the run buttons (or the output's top) out at the top.
  const shortfall = (height: number, keep: HTMLElement) => {
    const view = scroller.getBoundingClientRect();
    const box = out.getBoundingClientRect();
    const need = box.top + height + TOAST_ROOM_PX - view.bottom;
    const room = keep.getBoundingClientRect().top - view.top;
    return Math.min(need, room);
  };
  const endVisible = () => {
    const view = scroller.getBoundingClientRect();
    return out.getBoundingClientRect().bottom <= view.bottom + FOLLOW_MARGIN_PX;
  };

  scroller.addEventListener('scroll', () => {
    if (ours !== null && Math.abs(scroller.scrollTop - ours) < 1) return;
    ours = null;
    if (streaming) following = endVisible();
  });
  // The box grows with its text up to its highest; each growth moves its end down.
  if (typeof ResizeObserver === 'function') {
    new ResizeObserver(() => {
      if (streaming && following) scrollBy(shortfall(out.offsetHeight, out));
    }).observe(out);
  }

  return {
    status,
    started() {
      streaming = true;
      following = true;
      const highest = parseFloat(getComputedStyle(out).maxHeight);
      scrollBy(shortfall(Number.isFinite(highest) ? highest : out.offsetHeight, top));
      setText(status, RUN_STARTED);
    },
    ended(notice, text) {
      streaming = false;
      following = false;
      setText(status, notice !== '' ? notice : runEndedText(text));
    },
  };
}
