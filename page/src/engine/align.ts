// Alignment of a result's output with the skeleton it was made from, to keep only the lines the
// model wrote: position by position when the line counts agree, else by finding the skeleton's
// own lines (the anchors) in the output with a tolerant prefix comparison.
import { isWhiteSpaceCode, removeWhiteSpace } from '../text/whitespace';
import { outputSpans, skeletonSpans, spanText, type LineSpans } from './skeleton';

export const SIMILARITY_THRESHOLD = 0.6;
export const LOOK_AHEAD = 8;
const MIN_ANCHORS = 2;
const MIN_HITS = 2;
const MIN_HIT_RATIO = 0.34;
const MIN_PREFIX_LENGTH = 6;

export interface AlignmentResult {
  text: string | null;
  mode: 'aligned' | 'anchored' | null;
  note?: string;
  kept?: number;
  runs?: number[];
  total?: number;
  matched?: number;
  anchors?: number;
  dropped?: number;
}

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
const MARK_PATTERN = /[\u201c\u201d\u2018\u2019，。！？：]/g;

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

// The anchor search compares lines in their comparison form without building it: white space is
// skipped as the lines are walked, and two units that differ are only mapped through the marks
// to see whether they still agree. Lines are positions in their text (LineSpans), so a long
// chapter costs no string per line.
const EMPTY = -1;

// The unit a code unit becomes in the comparison form, by the table of marks above.
function markForm(code: number): number {
  switch (code) {
    case 0x201c:
    case 0x201d:
      return 0x22;
    case 0x2018:
    case 0x2019:
      return 0x27;
    case 0xff0c:
      return 0x2c;
    case 0x3002:
      return 0x2e;
    case 0xff01:
      return 0x21;
    case 0xff1f:
      return 0x3f;
    case 0xff1a:
      return 0x3a;
    default:
      return code;
  }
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

// Lengths of the maximal groups of kept lines; a closing line ends the group it interrupts.
class Runs {
  readonly lengths: number[] = [];
  private open = 0;
  extend(): void {
    this.open++;
  }
  close(): void {
    if (this.open > 0) this.lengths.push(this.open);
    this.open = 0;
  }
  finish(): number[] {
    this.close();
    return this.lengths;
  }
}

function positional(skeleton: LineSpans, output: LineSpans) {
  const kept: string[] = [];
  const runs = new Runs();
  skeleton.kinds.forEach((kind, i) => {
    if (kind === 'slot') {
      kept.push(spanText(output, i));
      runs.extend();
    } else {
      runs.close();
    }
  });
  if (kept.length === 0) return null;
  return { text: kept.join('\n'), kept: kept.length, runs: runs.finish() };
}

// The kept output lines joined with LF. Lines that stand one LF apart in the output are taken
// as one piece of it, so a run of the model's lines costs one string, not one per line.
class KeptLines {
  private readonly pieces: string[] = [];
  private from = -1;
  private to = -1;
  length = 0;
  constructor(private readonly output: LineSpans) {}
  add(i: number): void {
    const start = this.output.starts[i] as number;
    if (this.from !== -1 && start !== this.to + 1) this.flush();
    if (this.from === -1) this.from = start;
    this.to = this.output.ends[i] as number;
    this.length++;
  }
  text(): string {
    this.flush();
    return this.pieces.join('\n');
  }
  private flush(): void {
    if (this.from !== -1) this.pieces.push(this.output.text.slice(this.from, this.to));
    this.from = -1;
  }
}

// Marks which output lines are copies of anchors (skeleton line numbers), walking forward only.
// Two non-empty forms reach the threshold only when they share their first unit, and most output
// lines are the model's and share it with no anchor nearby, so they are never walked.
function searchAnchors(
  skeleton: LineSpans,
  anchors: number[],
  output: LineSpans,
): { copies: Uint8Array; hits: number } {
  const { text: sText, starts: sStarts, ends: sEnds } = skeleton;
  const { text: oText, starts: oStarts, ends: oEnds } = output;
  const firsts = anchors.map((a) => firstFormUnit(sText, sStarts[a] as number, sEnds[a] as number));
  const count = oStarts.length;
  const copies = new Uint8Array(count);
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
        copies[i] = 1;
        hits++;
        next = k + 1;
        break;
      }
    }
  }
  return { copies, hits };
}

function failure(note: string, counts?: { matched: number; anchors: number }): AlignmentResult {
  return { text: null, mode: null, note, ...counts };
}

export function align(
  skeletonText: string | null | undefined,
  outputText: string | null | undefined,
): AlignmentResult {
  const skeleton = skeletonSpans(skeletonText);
  const output = outputSpans(outputText);
  const total = skeleton.starts.length;
  const lines = output.starts.length;
  if (total === 0) return failure('骨架为空');
  if (lines === 0) return failure('输出为空');

  if (total === lines) {
    const byPosition = positional(skeleton, output);
    if (byPosition) {
      return { ...byPosition, total, mode: 'aligned', matched: total, anchors: total, dropped: 0 };
    }
  }

  const anchors: number[] = [];
  skeleton.kinds.forEach((kind, i) => {
    if (kind === 'anchor') anchors.push(i);
  });
  if (anchors.length < MIN_ANCHORS) {
    return failure('骨架里的人类原文段太少（<2），没有可用的锚');
  }
  const { copies, hits } = searchAnchors(skeleton, anchors, output);
  const counts = { matched: hits, anchors: anchors.length };
  if (hits < MIN_HITS || hits / anchors.length < MIN_HIT_RATIO) {
    return failure(
      `对不上：骨架 ${total} 段 / 输出 ${lines} 段，锚只命中 ${hits}/${anchors.length}`,
      counts,
    );
  }

  const kept = new KeptLines(output);
  const runs = new Runs();
  for (let i = 0; i < lines; i++) {
    if (copies[i] === 1) {
      runs.close();
    } else {
      kept.add(i);
      runs.extend();
    }
  }
  if (kept.length === 0) return failure('锚之间没有模型写的段', counts);
  return {
    text: kept.text(),
    kept: kept.length,
    runs: runs.finish(),
    total,
    mode: 'anchored',
    matched: hits,
    anchors: anchors.length,
    dropped: anchors.length - hits,
  };
}
