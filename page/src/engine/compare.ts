// Two runs of one skeleton side by side, gap by gap, and the chapter merged from the writer's
// choice of run for each gap. A gap is cut at the anchors both runs copied, so an anchor that one
// run left out joins the two gaps around it into one; a run that stopped early cuts at every
// anchor after the last one it copied and holds nothing there. The merge is built along the
// skeleton: its title once, every anchor once and in order, each gap from the run chosen for it.
import { trimWhiteSpace } from '../text/whitespace';
import {
  anchorMap,
  linesAt,
  MISSING,
  outputLine,
  reachOf,
  sections,
  skeletonLine,
  titleCopies,
  type AnchorMap,
} from './anchors';

export type Side = 'a' | 'b';

export interface GapPair {
  // The anchors that open and close the gap: -1 at the chapter's start, the number of anchors at
  // its end.
  from: number;
  to: number;
  // The skeleton's lines of this gap: slots, and anchors one of the runs left out.
  skeleton: string[];
  a: string[];
  b: string[];
  aChars: number;
  bChars: number;
  // Positions of the lines in each run's output reading.
  aLines: number[];
  bLines: number[];
  // False for a run that stopped before this gap: it wrote nothing here and cannot be chosen.
  aWritten: boolean;
  bWritten: boolean;
  // The gap a run that stopped early stopped in.
  aStopped: boolean;
  bStopped: boolean;
  // Whether a side may be chosen: it reached the gap and kept every anchor inside it that the
  // other side kept, so the merge never loses one of the writer's lines.
  aChoosable: boolean;
  bChoosable: boolean;
  // Both runs wrote the same lines here.
  same: boolean;
}

export interface RunPairing {
  gaps: GapPair[];
  a: AnchorMap;
  b: AnchorMap;
  // Per run, the output positions of its copies of the skeleton's title lines.
  aTitle: number[];
  bTitle: number[];
}

// Whether each run stopped before its end (stopped, cut at the limit, failed).
export interface Partial {
  a: boolean;
  b: boolean;
}

const charsOf = (lines: string[]) => lines.reduce((sum, line) => sum + line.length, 0);

// Whether a run kept every anchor strictly inside a gap that the other run kept.
function keepsAnchors(mine: AnchorMap, other: AnchorMap, from: number, to: number): boolean {
  for (let k = from + 1; k < to; k++) {
    if (mine.copies[k] === MISSING && other.copies[k] !== MISSING) return false;
  }
  return true;
}

const sameLines = (a: string[], b: string[]) =>
  a.length === b.length && a.every((line, i) => trimWhiteSpace(line) === trimWhiteSpace(b[i] ?? ''));

// The two maps share one skeleton.
export function pairMaps(a: AnchorMap, b: AnchorMap, partial?: Partial): RunPairing {
  const reach = [partial?.a ? reachOf(a) : a.anchors.length, partial?.b ? reachOf(b) : b.anchors.length];
  const aTitle = titleCopies(a);
  const bTitle = titleCopies(b);
  const notTitle = (titles: number[]) => (line: number) => !titles.includes(line);
  const gaps = sections([a, b], reach).flatMap((section): GapPair[] => {
    const [aAll, bAll] = section.lines as [number[], number[]];
    const [aWritten, bWritten] = section.written as [boolean, boolean];
    const aLines = section.from < 0 ? aAll.filter(notTitle(aTitle)) : aAll;
    const bLines = section.from < 0 ? bAll.filter(notTitle(bTitle)) : bAll;
    const hasSlot = section.skeleton.some((line) => line.includes('【'));
    if (!hasSlot && aLines.length === 0 && bLines.length === 0) return [];
    const aText = linesAt(a, aLines);
    const bText = linesAt(b, bLines);
    const stopped = (m: number) => (partial?.[m === 0 ? 'a' : 'b'] ?? false) && section.to >= (reach[m] as number);
    return [
      {
        from: section.from,
        to: section.to,
        skeleton: section.skeleton,
        a: aText,
        b: bText,
        aChars: charsOf(aText),
        bChars: charsOf(bText),
        aLines,
        bLines,
        aWritten,
        bWritten,
        aStopped: aWritten && stopped(0),
        bStopped: bWritten && stopped(1),
        aChoosable: aWritten && keepsAnchors(a, b, section.from, section.to),
        bChoosable: bWritten && keepsAnchors(b, a, section.from, section.to),
        same: aWritten && bWritten && sameLines(aText, bText),
      },
    ];
  });
  return { gaps, a, b, aTitle, bTitle };
}

export function pairRuns(
  skeletonText: string,
  outputA: string,
  outputB: string,
  partial?: Partial,
): RunPairing {
  return pairMaps(anchorMap(skeletonText, outputA), anchorMap(skeletonText, outputB), partial);
}

// The side a gap is taken from: the choice when it may be chosen, else the side that may.
export function sideOf(gap: GapPair, choice: Side | undefined): Side {
  if (choice === 'b' && gap.bChoosable) return 'b';
  if (choice === 'a' && gap.aChoosable) return 'a';
  return gap.aChoosable || !gap.bChoosable ? 'a' : 'b';
}

// The chapter with each gap taken from the run chosen for it (A's where there is no choice, or
// where the choice may not be taken). The title is A's copy (B's when A wrote none), each anchor
// the copy of a run that kept it or else the skeleton's own line. Lines are joined with LF;
// blank lines of the outputs do not carry over.
export function mergeRuns(pairing: RunPairing, choices: readonly (Side | undefined)[]): string {
  const { a, b } = pairing;
  const out: string[] = [];
  const anchorText = (k: number) => {
    if (a.copies[k] !== MISSING) return outputLine(a, a.copies[k] as number);
    if (b.copies[k] !== MISSING) return outputLine(b, b.copies[k] as number);
    return skeletonLine(a, a.anchors[k] as number);
  };
  // Anchors that open gaps, and any between gaps that hold nothing.
  let nextAnchor = 0;
  const anchorsUpTo = (k: number) => {
    for (; nextAnchor <= k && nextAnchor < a.anchors.length; nextAnchor++) {
      out.push(anchorText(nextAnchor));
    }
  };
  out.push(...(pairing.aTitle.length > 0 ? linesAt(a, pairing.aTitle) : linesAt(b, pairing.bTitle)));
  pairing.gaps.forEach((gap, g) => {
    anchorsUpTo(gap.from);
    out.push(...(sideOf(gap, choices[g]) === 'b' ? gap.b : gap.a));
    // Anchors inside the gap came with the chosen run's lines.
    nextAnchor = Math.max(nextAnchor, gap.to);
  });
  anchorsUpTo(a.anchors.length - 1);
  return out.join('\n');
}
