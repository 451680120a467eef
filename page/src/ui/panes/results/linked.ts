// The three result panes read together: scrolling "输出" brings "纯AI" and "输入" to the gap at
// the top of "输出" (its lines, and its slots in the skeleton), and a click on a line of "纯AI"
// shows and selects that line in "输出". The gaps are the anchor map's, numbered as "纯AI" marks
// its lines.
import { outputGaps, outputOffset, skeletonBounds } from '../../../engine/anchors';
import type { OpenedResult } from '../../../engine/result-view';
import { promptOffset } from '../../../engine/run';
import { revealOffset } from './fidelity';

export interface LinkedPanes {
  show(opened: OpenedResult): void;
}

interface GapStart {
  // Where the gap's first line starts in the output, and its first skeleton line in the input
  // layout.
  output: number;
  input: number;
}

// The height in a box's content of the text at an offset of its one text node, or null when the
// box holds no text node.
function textTop(box: HTMLElement, offset: number): number | null {
  const node = box.firstChild;
  if (!node || node.nodeType !== Node.TEXT_NODE) return null;
  const at = Math.min(offset, node.textContent?.length ?? 0);
  const range = box.ownerDocument.createRange();
  range.setStart(node, at);
  range.setEnd(node, at);
  return range.getBoundingClientRect().top - box.getBoundingClientRect().top + box.scrollTop;
}

function scrollToTop(box: HTMLElement, top: number | null): void {
  if (top !== null) box.scrollTop = Math.max(0, top - 4);
}

export function createLinkedPanes(input: HTMLElement, pure: HTMLElement, output: HTMLElement): LinkedPanes {
  let starts: GapStart[] = [];
  let pending = false;
  // The scroll a click on "纯AI" caused moves nothing else, so that the clicked line stays put.
  let quiet = false;

  // The last gap whose first line is at or above the top of "输出".
  const gapAtTop = (): number => {
    const top = output.scrollTop + 1;
    let low = 0;
    let high = starts.length - 1;
    let found = -1;
    while (low <= high) {
      const middle = (low + high) >> 1;
      const y = textTop(output, (starts[middle] as GapStart).output) ?? Number.POSITIVE_INFINITY;
      if (y <= top) {
        found = middle;
        low = middle + 1;
      } else {
        high = middle - 1;
      }
    }
    return found;
  };

  const follow = () => {
    pending = false;
    const g = gapAtTop();
    if (g < 0) {
      pure.scrollTop = 0;
      return;
    }
    const line = pure.querySelector<HTMLElement>(`.doc-line[data-gap="${g}"]`);
    if (line) {
      scrollToTop(pure, line.getBoundingClientRect().top - pure.getBoundingClientRect().top + pure.scrollTop);
    }
    scrollToTop(input, textTop(input, (starts[g] as GapStart).input));
  };

  output.addEventListener('scroll', () => {
    if (quiet) {
      quiet = false;
      return;
    }
    if (pending || starts.length === 0) return;
    pending = true;
    output.ownerDocument.defaultView?.requestAnimationFrame(follow);
  });

  pure.addEventListener('click', (event) => {
    const line = (event.target as Element | null)?.closest<HTMLElement>('.doc-line[data-offset]');
    if (!line) return;
    const before = output.scrollTop;
    revealOffset(output, Number(line.dataset.offset), line.textContent?.length ?? 0);
    quiet = output.scrollTop !== before;
  });

  return {
    show(opened) {
      const skel = promptOffset(opened.inputs, 'skel');
      starts = outputGaps(opened.map).map((gap) => {
        const first = (gap.lines[0] as number[])[0] as number;
        const [skeletonStart] = skeletonBounds(opened.map, gap.from, gap.to);
        const slot = opened.map.skeleton.starts[skeletonStart] ?? 0;
        return { output: outputOffset(opened.map, first), input: skel + slot };
      });
      quiet = false;
    },
  };
}
