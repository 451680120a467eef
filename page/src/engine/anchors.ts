// Where each anchor of a skeleton stands in a model's output, and the output cut into the gaps
// between the anchors it copied: the one map behind the fidelity marks, the comparison of two
// runs, the one-gap rerun and the self-test. It finds the anchors the way the alignment does, so
// its gaps are the runs of lines the "纯AI" view shows.
import { isBlank } from '../text/whitespace';
import { comparisonForm, LOOK_AHEAD, prefixSimilarity, SIMILARITY_THRESHOLD } from './align';
import { lineKind, readSkeleton, SLOT_OPEN } from './skeleton';

// One line of the output reading, with where it starts in the whole text.
export interface OutputLine {
  text: string;
  offset: number;
}

export interface AnchorMap {
  skeleton: string[];
  output: OutputLine[];
  // Positions in `skeleton` of its anchors, in order.
  anchors: number[];
  // Per anchor, the position in `output` of its copy, or -1 when the output left it out.
  copies: number[];
  // Equal line counts: every skeleton line stands at its own position in the output.
  positional: boolean;
}

export const MISSING = -1;

// The output reading (every line that is not blank) with each line's offset in the text.
export function readOutputLines(text: string | null | undefined): OutputLine[] {
  const lines: OutputLine[] = [];
  let offset = 0;
  for (const line of (text ?? '').split('\n')) {
    if (!isBlank(line)) lines.push({ text: line, offset });
    offset += line.length + 1;
  }
  return lines;
}

// Forward only, each output line compared with the next anchors of a bounded window.
function searchCopies(anchorLines: string[], output: OutputLine[]): number[] {
  const forms = anchorLines.map(comparisonForm);
  const copies = new Array<number>(forms.length).fill(MISSING);
  let next = 0;
  for (let i = 0; i < output.length && next < forms.length; i++) {
    const line = comparisonForm((output[i] as OutputLine).text);
    const last = Math.min(next + LOOK_AHEAD, forms.length);
    for (let a = next; a < last; a++) {
      if (prefixSimilarity(forms[a] as string, line) >= SIMILARITY_THRESHOLD) {
        copies[a] = i;
        next = a + 1;
        break;
      }
    }
  }
  return copies;
}

export function mapAnchors(
  skeletonText: string | null | undefined,
  outputText: string | null | undefined,
): AnchorMap {
  const skeleton = readSkeleton(skeletonText);
  const output = readOutputLines(outputText);
  const anchors: number[] = [];
  skeleton.forEach((line, i) => {
    if (lineKind(line) === 'anchor') anchors.push(i);
  });
  const positional =
    skeleton.length > 0 &&
    skeleton.length === output.length &&
    skeleton.some((line) => line.includes(SLOT_OPEN));
  const copies = positional
    ? anchors.slice()
    : searchCopies(
        anchors.map((i) => skeleton[i] as string),
        output,
      );
  return { skeleton, output, anchors, copies, positional };
}

// A stretch of the chapter between two anchors that every map copied (or before the first, or
// after the last). `from` and `to` are anchor numbers: -1 for the chapter's start, the number of
// anchors for its end.
export interface Section {
  from: number;
  to: number;
  // The skeleton's lines strictly between the two anchors: its slots, and anchors some map left
  // out.
  skeleton: string[];
  // Per map, the positions in its output of the model's lines in this stretch.
  lines: number[][];
}

// Skeleton positions strictly between two anchors, numbered as for `outputBounds`.
export function skeletonBounds(map: AnchorMap, from: number, to: number): [number, number] {
  const start = from < 0 ? 0 : (map.anchors[from] as number) + 1;
  const end = to >= map.anchors.length ? map.skeleton.length : (map.anchors[to] as number);
  return [start, end];
}

// Output positions strictly between the copies of two anchors (-1: the start; the number of
// anchors: the end); both must have been copied.
export function outputBounds(map: AnchorMap, from: number, to: number): [number, number] {
  const start = from < 0 ? 0 : (map.copies[from] as number) + 1;
  const end = to >= map.anchors.length ? map.output.length : (map.copies[to] as number);
  return [start, end];
}

function outputRange(map: AnchorMap, from: number, to: number): number[] {
  const [start, end] = outputBounds(map, from, to);
  const lines: number[] = [];
  for (let i = start; i < end; i++) {
    // By position the line at a title's place is the title's, as the alignment takes it.
    if (!map.positional || lineKind(map.skeleton[i] as string) !== 'title') lines.push(i);
  }
  return lines;
}

// Cuts the chapter at the anchors all maps copied; the maps share one skeleton. Stretches with
// neither a slot nor a model line are left out.
export function sections(maps: AnchorMap[]): Section[] {
  const first = maps[0];
  if (!first) return [];
  const anchorCount = first.anchors.length;
  const bounds = [-1];
  for (let a = 0; a < anchorCount; a++) {
    if (maps.every((map) => map.copies[a] !== MISSING)) bounds.push(a);
  }
  bounds.push(anchorCount);
  const result: Section[] = [];
  for (let b = 0; b + 1 < bounds.length; b++) {
    const from = bounds[b] as number;
    const to = bounds[b + 1] as number;
    const skeleton = first.skeleton.slice(...skeletonBounds(first, from, to));
    const lines = maps.map((map) => outputRange(map, from, to));
    const hasSlot = skeleton.some((line) => lineKind(line) === 'slot');
    if (hasSlot || lines.some((list) => list.length > 0)) {
      result.push({ from, to, skeleton, lines });
    }
  }
  return result;
}

// The gaps of one output as the "纯AI" view numbers them: its stretches holding model lines.
export function outputGaps(map: AnchorMap): Section[] {
  return sections([map]).filter((section) => (section.lines[0] as number[]).length > 0);
}

export function linesAt(map: AnchorMap, positions: number[]): string[] {
  return positions.map((i) => (map.output[i] as OutputLine).text);
}
