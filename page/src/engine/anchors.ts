// The one map of where each anchor of a skeleton stands in a model's output, and whether the
// output can be aligned at all: every view of an opened result (the "纯AI" lines, the fidelity
// marks, the gap picker and reruns, the comparison of two runs, the self-test) is read from it,
// so they agree on whether the output aligns and on its gaps. Position by position when the line
// counts agree, else by finding the anchors in the output with a tolerant prefix comparison.
import { isWhiteSpaceCode, removeWhiteSpace } from '../text/whitespace';
import { similarity } from './chardiff';
import { outputSpans, skeletonSpans, spanText, type LineSpans } from './skeleton';

export const SIMILARITY_THRESHOLD = 0.6;
export const LOOK_AHEAD = 8;
const MIN_ANCHORS = 2;
const MIN_HITS = 2;
const MIN_HIT_RATIO = 0.34;
const MIN_PREFIX_LENGTH = 6;

const MARKS: Record<string, string> = {
  '\u201c': '"',
  '\u201d': '"',
  '\u2018': "'",
  '\u2019': "'",
  '，': ',',
  '。': '.',
  '！': '!',
  '？': '?',
  '：': ':',
};
const MARK_PATTERN = new RegExp(`[${Object.keys(MARKS).join('')}]`, 'g');
// The same table by code unit, for the search that walks lines without building their forms.
const MARK_CODES = new Map(
  Object.entries(MARKS).map(([mark, ascii]) => [mark.charCodeAt(0), ascii.charCodeAt(0)]),
)

// Spacing, indentation and the full-width forms of seven marks do not tell two lines apart.
export function comparisonForm(line: string): string {
  return removeWhiteSpace(line).replace(MARK_PATTERN, (mark) => MARKS[mark] as string);
}

export function prefixSimilarity(a: string, b: string): number {
  if (a === '' || b === '') return 0;
  if (a === b) return 1;
  const shorter = Math.min(a.length, b.length);
  if (shorter < MIN_PREFIX_LENGTH) return 0;
  let common = 0;
  while (common < shorter && a.charCodeAt(common) === b.charCodeAt(common)) common++;
  return common / Math.max(a.length, b.length);
}

// The search compares lines in their comparison form without building it: white space is
// skipped as the lines are walked, and two units that differ are only mapped through the marks
// to see whether they still agree. Lines are positions in their text (LineSpans), so a long
// chapter costs no string per line.
const EMPTY = -1;

// The unit a code unit becomes in the comparison form.
function markForm(code: number): number {
  return MARK_CODES.get(code) ?? code;
}

// The first unit of a line's comparison form, or EMPTY when the form is empty.
function firstFormUnit(text: string, start: number, end: number): number {
  for (let i = start; i < end; i++) {
    const code = text.charCodeAt(i);
    if (!isWhiteSpaceCode(code)) return markForm(code);
  }
  return EMPTY;
}

// The length of a line's comparison form.
function formLength(text: string, start: number, end: number): number {
  let length = 0;
  for (let i = start; i < end; i++) if (!isWhiteSpaceCode(text.charCodeAt(i))) length++;
  return length;
}

// prefixSimilarity(comparisonForm(a), comparisonForm(b)) >= SIMILARITY_THRESHOLD for the lines
// a and b (text, start, end), walked once: the common prefix, then what is left of each.
function isCopy(a: string, aStart: number, aEnd: number, b: string, bStart: number, bEnd: number) {
  let i = aStart;
  let j = bStart;
  let common = 0;
  for (;;) {
    while (i < aEnd && isWhiteSpaceCode(a.charCodeAt(i))) i++;
    while (j < bEnd && isWhiteSpaceCode(b.charCodeAt(j))) j++;
    if (i === aEnd || j === bEnd) break;
    const ua = a.charCodeAt(i);
    const ub = b.charCodeAt(j);
    if (ua !== ub && markForm(ua) !== markForm(ub)) break;
    common++;
    i++;
    j++;
  }
  const aLength = common + formLength(a, i, aEnd);
  const bLength = common + formLength(b, j, bEnd);
  if (aLength === 0 || bLength === 0) return false;
  if (common === aLength && common === bLength) return true;
  const longer = Math.max(aLength, bLength);
  return (
    Math.min(aLength, bLength) >= MIN_PREFIX_LENGTH && common / longer >= SIMILARITY_THRESHOLD
  );
}

// Whether the anchor search takes line b for a copy of anchor a.
export function copiesAnchor(a: string, b: string): boolean {
  return isCopy(a, 0, a.length, b, 0, b.length);
}

export const MISSING = -1;

export interface AnchorMap {
  skeleton: LineSpans;
  output: LineSpans;
  // Positions in `skeleton` of its anchors, in order.
  anchors: number[];
  // Per anchor, the position in `output` of its copy, or MISSING when the output left it out (or
  // the search did not run).
  copies: number[];
  // Anchors found; `searched` when the anchor search ran (not for equal line counts).
  hits: number;
  searched: boolean;
  // Equal line counts: every skeleton line stands at its own position in the output.
  positional: boolean;
  // Whether the output aligns with the skeleton; when not, `note` says why and the output has no
  // gaps.
  usable: boolean;
  note: string;
}

// Marks which output lines are copies of anchors (skeleton line numbers), walking forward only.
// Two non-empty forms reach the threshold only when they share their first unit, and most output
// lines are the model's and share it with no anchor nearby, so they are never walked.
function searchCopies(skeleton: LineSpans, anchors: number[], output: LineSpans) {
  const { text: sText, starts: sStarts, ends: sEnds } = skeleton;
  const { text: oText, starts: oStarts, ends: oEnds } = output;
  const firsts = anchors.map((a) => firstFormUnit(sText, sStarts[a] as number, sEnds[a] as number));
  const copies = new Array<number>(anchors.length).fill(MISSING);
  const count = oStarts.length;
  let next = 0;
  let hits = 0;
  for (let i = 0; i < count && next < anchors.length; i++) {
    const start = oStarts[i] as number;
    const end = oEnds[i] as number;
    const first = firstFormUnit(oText, start, end);
    const last = Math.min(next + LOOK_AHEAD, anchors.length);
    for (let k = next; k < last; k++) {
      if (firsts[k] !== first) continue;
      const a = anchors[k] as number;
      if (isCopy(sText, sStarts[a] as number, sEnds[a] as number, oText, start, end)) {
        copies[k] = i;
        hits++;
        next = k + 1;
        break;
      }
    }
  }
  return { copies, hits };
}

export function anchorMap(
  skeletonText: string | null | undefined,
  outputText: string | null | undefined,
): AnchorMap {
  const skeleton = skeletonSpans(skeletonText);
  const output = outputSpans(outputText);
  const anchors: number[] = [];
  skeleton.kinds.forEach((kind, i) => {
    if (kind === 'anchor') anchors.push(i);
  });
  const total = skeleton.starts.length;
  const lines = output.starts.length;
  const map = (
    fields: Pick<AnchorMap, 'copies' | 'hits' | 'searched' | 'positional' | 'note'>,
  ): AnchorMap => ({ skeleton, output, anchors, ...fields, usable: fields.note === '' });
  const failed = (note: string) =>
    map({
      copies: new Array<number>(anchors.length).fill(MISSING),
      hits: 0,
      searched: false,
      positional: false,
      note,
    });

  if (total === 0) return failed('骨架为空');
  if (lines === 0) return failed('输出为空');
  // Equal line counts are trusted as alignment when the skeleton has a slot to keep.
  if (total === lines && skeleton.kinds.includes('slot')) {
    return map({
      copies: anchors.slice(),
      hits: anchors.length,
      searched: false,
      positional: true,
      note: '',
    });
  }
  if (anchors.length < MIN_ANCHORS) return failed('骨架里的人类原文段太少（<2），没有可用的锚');
  const { copies, hits } = searchCopies(skeleton, anchors, output);
  let note = '';
  if (hits < MIN_HITS || hits / anchors.length < MIN_HIT_RATIO) {
    note = `对不上：骨架 ${total} 段 / 输出 ${lines} 段，锚只命中 ${hits}/${anchors.length}`;
  } else if (hits === lines) {
    note = '锚之间没有模型写的段';
  }
  return map({ copies, hits, searched: true, positional: false, note });
}

export function skeletonLine(map: AnchorMap, i: number): string {
  return spanText(map.skeleton, i);
}

export function outputLine(map: AnchorMap, i: number): string {
  return spanText(map.output, i);
}

// Where output line i starts in the output text.
export function outputOffset(map: AnchorMap, i: number): number {
  return map.output.starts[i] as number;
}

export function outputLines(map: AnchorMap, start: number, end: number): string[] {
  const lines: string[] = [];
  for (let i = start; i < end; i++) lines.push(outputLine(map, i));
  return lines;
}

export function skeletonLines(map: AnchorMap, start: number, end: number): string[] {
  const lines: string[] = [];
  for (let i = start; i < end; i++) lines.push(skeletonLine(map, i));
  return lines;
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
  // Per map, whether its output reached this stretch (false for a run that stopped before it).
  written: boolean[];
}

// Skeleton positions strictly between two anchors, numbered as for `outputBounds`.
export function skeletonBounds(map: AnchorMap, from: number, to: number): [number, number] {
  const start = from < 0 ? 0 : (map.anchors[from] as number) + 1;
  const end = to >= map.anchors.length ? map.skeleton.starts.length : (map.anchors[to] as number);
  return [start, end];
}

// Output positions strictly between the copies of two anchors (-1: the start; the number of
// anchors: the end); both must have been copied.
export function outputBounds(map: AnchorMap, from: number, to: number): [number, number] {
  const start = from < 0 ? 0 : (map.copies[from] as number) + 1;
  const end = to >= map.anchors.length ? map.output.starts.length : (map.copies[to] as number);
  return [start, end];
}

// Anchors a run that stopped early can have reached: those up to its last copy.
export function reachOf(map: AnchorMap): number {
  return map.copies.findLastIndex((copy) => copy !== MISSING) + 1;
}

// A stretch's lines of one output; a run that stopped within it (`to` beyond its reach) holds
// everything after the opening anchor's copy.
function outputRange(map: AnchorMap, from: number, to: number, reach: number): number[] {
  const start = from < 0 ? 0 : (map.copies[from] as number) + 1;
  const end =
    to >= map.anchors.length || to >= reach ? map.output.starts.length : (map.copies[to] as number);
  const lines: number[] = [];
  for (let i = start; i < end; i++) {
    // By position the line at a title's place is the title's, as the alignment takes it.
    if (!map.positional || map.skeleton.kinds[i] !== 'title') lines.push(i);
  }
  return lines;
}

// Cuts the chapter at the anchors all maps copied; the maps share one skeleton. An output that
// does not align is not cut at all. Stretches with neither a slot nor a model line are left out.
// `reach` holds, per map, how many anchors its run could have reached (all of them unless it
// stopped early): an anchor beyond a map's reach is not one it left out, so it still cuts, and
// the stretches after it are not written in that map.
export function sections(maps: AnchorMap[], reach?: readonly number[]): Section[] {
  const first = maps[0];
  if (!first) return [];
  const anchorCount = first.anchors.length;
  const reachOfMap = (m: number) => reach?.[m] ?? anchorCount;
  const bounds = [-1];
  for (let a = 0; a < anchorCount; a++) {
    const cuts = maps.every(
      (map, m) => map.usable && (map.copies[a] !== MISSING || a >= reachOfMap(m)),
    );
    if (cuts) bounds.push(a);
  }
  bounds.push(anchorCount);
  const result: Section[] = [];
  for (let b = 0; b + 1 < bounds.length; b++) {
    const from = bounds[b] as number;
    const to = bounds[b + 1] as number;
    const [start, end] = skeletonBounds(first, from, to);
    const written = maps.map((_map, m) => from < reachOfMap(m));
    const lines = maps.map((map, m) =>
      written[m] ? outputRange(map, from, to, reachOfMap(m)) : [],
    );
    const hasSlot = first.skeleton.kinds.slice(start, end).includes('slot');
    if (hasSlot || lines.some((list) => list.length > 0)) {
      result.push({ from, to, skeleton: skeletonLines(first, start, end), lines, written });
    }
  }
  return result;
}

// The gaps of one output as the "纯AI" view numbers them: its stretches holding model lines;
// none when the output does not align.
export function outputGaps(map: AnchorMap): Section[] {
  if (!map.usable) return [];
  return sections([map]).filter((section) => (section.lines[0] as number[]).length > 0);
}

export function linesAt(map: AnchorMap, positions: number[]): string[] {
  return positions.map((i) => outputLine(map, i));
}

// The output lines before the first anchor's copy that copy one of the skeleton's title lines.
// By position the title stands at its own position.
export function titleCopies(map: AnchorMap): number[] {
  const titles: number[] = [];
  const firstAnchor = map.anchors[0] ?? map.skeleton.starts.length;
  for (let i = 0; i < firstAnchor; i++) if (map.skeleton.kinds[i] === 'title') titles.push(i);
  if (map.positional) return titles.filter((i) => i < map.output.starts.length);
  const firstCopy = map.copies.find((copy) => copy !== MISSING) ?? map.output.starts.length;
  const found: number[] = [];
  let next = 0;
  for (const title of titles) {
    const line = skeletonLine(map, title);
    for (let i = next; i < firstCopy; i++) {
      if (copiesAnchor(line, outputLine(map, i))) {
        found.push(i);
        next = i + 1;
        break;
      }
    }
  }
  return found;
}

// Lines looked at around the place of an anchor the search did not find.
const PLACE_WINDOW = 8;

// Per anchor, the output line that stands at its place when the search did not find it but found
// both its neighbours (the chapter's ends count as found): the line between their copies most
// like the anchor (the character similarity of their comparison forms reaching the threshold),
// the nearest to where the skeleton puts it among equals; MISSING otherwise. A reworded anchor
// shares too little of its start with its copy for the search, not of its characters.
export function changedCopies(map: AnchorMap): number[] {
  const count = map.anchors.length;
  const changed = new Array<number>(count).fill(MISSING);
  if (!map.usable || map.positional) return changed;
  const titles = new Set(titleCopies(map));
  for (let k = 0; k < count; k++) {
    if (map.copies[k] !== MISSING) continue;
    if (k > 0 && map.copies[k - 1] === MISSING) continue;
    if (k < count - 1 && map.copies[k + 1] === MISSING) continue;
    // The chapter's start stands before the first line, its end after the last.
    const before = k === 0 ? -1 : (map.copies[k - 1] as number);
    const after = k === count - 1 ? map.output.starts.length : (map.copies[k + 1] as number);
    const distance = k === 0 ? 0 : (map.anchors[k] as number) - (map.anchors[k - 1] as number);
    const expected = before + Math.max(distance, 1);
    const form = comparisonForm(skeletonLine(map, map.anchors[k] as number));
    let best = MISSING;
    let bestScore = SIMILARITY_THRESHOLD;
    const from = Math.max(before + 1, expected - PLACE_WINDOW);
    const to = Math.min(after, expected + PLACE_WINDOW + 1);
    for (let i = from; i < to; i++) {
      if (titles.has(i)) continue;
      const line = comparisonForm(outputLine(map, i));
      // Two texts share at most the shorter one: a line of a very different length cannot reach
      // the threshold, and is not compared character by character.
      const shorter = Math.min(form.length, line.length);
      if ((2 * shorter) / (form.length + line.length) < SIMILARITY_THRESHOLD) continue;
      const score = similarity(form, line);
      const nearer = Math.abs(i - expected) < Math.abs(best - expected);
      if (score > bestScore || (score === bestScore && (best === MISSING || nearer))) {
        best = i;
        bestScore = score;
      }
    }
    changed[k] = best;
  }
  return changed;
}
