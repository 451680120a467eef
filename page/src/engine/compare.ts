// Two runs of one skeleton side by side, gap by gap, and the chapter merged from the writer's
// choice of run for each gap. A gap is cut at the anchors both runs copied, so an anchor that one
// run left out joins the two gaps around it into one.
import { anchorMap, linesAt, outputLine, sections, type AnchorMap } from './anchors';

export type Side = 'a' | 'b';

export interface GapPair {
  // The anchor that opens the gap, -1 at the chapter's start.
  from: number;
  // The skeleton's lines of this gap: slots, and anchors one of the runs left out.
  skeleton: string[];
  a: string[];
  b: string[];
  aChars: number;
  bChars: number;
  // Positions of the lines in each run's output reading.
  aLines: number[];
  bLines: number[];
}

export interface RunPairing {
  gaps: GapPair[];
  a: AnchorMap;
  b: AnchorMap;
}

const charsOf = (lines: string[]) => lines.reduce((sum, line) => sum + line.length, 0);

// The two maps share one skeleton.
export function pairMaps(a: AnchorMap, b: AnchorMap): RunPairing {
  const gaps = sections([a, b]).map((section): GapPair => {
    const [aLines, bLines] = section.lines as [number[], number[]];
    const aText = linesAt(a, aLines);
    const bText = linesAt(b, bLines);
    return {
      from: section.from,
      skeleton: section.skeleton,
      a: aText,
      b: bText,
      aChars: charsOf(aText),
      bChars: charsOf(bText),
      aLines,
      bLines,
    };
  });
  return { gaps, a, b };
}

export function pairRuns(skeletonText: string, outputA: string, outputB: string): RunPairing {
  return pairMaps(anchorMap(skeletonText, outputA), anchorMap(skeletonText, outputB));
}

// Run A's chapter with the lines of every gap chosen for B taken from B instead; gaps without a
// choice stay A's. Lines are joined with LF; blank lines of the outputs do not carry over.
export function mergeRuns(pairing: RunPairing, choices: readonly (Side | undefined)[]): string {
  const replaced = new Map<number, string[]>();
  const dropped = new Set<number>();
  pairing.gaps.forEach((gap, g) => {
    if (choices[g] !== 'b') return;
    gap.aLines.forEach((line) => dropped.add(line));
    // B's lines stand where A's first line of the gap stood, or, for a gap A left empty, right
    // after the anchor that opens it.
    const opening = gap.from < 0 ? -1 : (pairing.a.copies[gap.from] as number);
    const at = gap.aLines[0] ?? opening + 0.5;
    replaced.set(at, gap.b);
  });
  const out: string[] = [];
  const inserts = [...replaced.keys()].sort((x, y) => x - y);
  let next = 0;
  const flushUpTo = (position: number) => {
    while (next < inserts.length && (inserts[next] as number) <= position) {
      out.push(...(replaced.get(inserts[next] as number) as string[]));
      next++;
    }
  };
  for (let i = 0; i < pairing.a.output.starts.length; i++) {
    flushUpTo(i);
    if (!dropped.has(i)) out.push(outputLine(pairing.a, i));
  }
  flushUpTo(Number.POSITIVE_INFINITY);
  return out.join('\n');
}
