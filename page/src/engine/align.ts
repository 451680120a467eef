// Alignment of a result's output with the skeleton it was made from, to keep only the lines the
// model wrote: position by position when the line counts agree, else by finding the skeleton's
// own lines (the anchors) in the output with a tolerant prefix comparison.
import { removeWhiteSpace } from '../text/whitespace';
import { lineKind, readOutput, readSkeleton, SLOT_OPEN } from './skeleton';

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

function positional(skeleton: string[], output: string[]) {
  const kept: string[] = [];
  const runs = new Runs();
  skeleton.forEach((line, i) => {
    if (line.includes(SLOT_OPEN)) {
      kept.push(output[i] as string);
      runs.extend();
    } else {
      runs.close();
    }
  });
  if (kept.length === 0) return null;
  return { text: kept.join('\n'), kept: kept.length, runs: runs.finish() };
}

// Marks which output lines are copies of anchors, walking forward only.
function searchAnchors(anchors: string[], output: string[]): { copies: boolean[]; hits: number } {
  const forms = anchors.map(comparisonForm);
  const copies = new Array<boolean>(output.length).fill(false);
  let next = 0;
  let hits = 0;
  for (let i = 0; i < output.length && next < forms.length; i++) {
    const line = comparisonForm(output[i] as string);
    const last = Math.min(next + LOOK_AHEAD, forms.length);
    for (let a = next; a < last; a++) {
      if (prefixSimilarity(forms[a] as string, line) >= SIMILARITY_THRESHOLD) {
        copies[i] = true;
        hits++;
        next = a + 1;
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
  const skeleton = readSkeleton(skeletonText);
  const output = readOutput(outputText);
  if (skeleton.length === 0) return failure('骨架为空');
  if (output.length === 0) return failure('输出为空');
  const total = skeleton.length;

  if (skeleton.length === output.length) {
    const byPosition = positional(skeleton, output);
    if (byPosition) {
      return { ...byPosition, total, mode: 'aligned', matched: total, anchors: total, dropped: 0 };
    }
  }

  const anchors = skeleton.filter((line) => lineKind(line) === 'anchor');
  if (anchors.length < MIN_ANCHORS) {
    return failure('骨架里的人类原文段太少（<2），没有可用的锚');
  }
  const { copies, hits } = searchAnchors(anchors, output);
  const counts = { matched: hits, anchors: anchors.length };
  if (hits < MIN_HITS || hits / anchors.length < MIN_HIT_RATIO) {
    return failure(
      `对不上：骨架 ${total} 段 / 输出 ${output.length} 段，锚只命中 ${hits}/${anchors.length}`,
      counts,
    );
  }

  const kept: string[] = [];
  const runs = new Runs();
  output.forEach((line, i) => {
    if (copies[i]) {
      runs.close();
    } else {
      kept.push(line);
      runs.extend();
    }
  });
  if (kept.length === 0) return failure('锚之间没有模型写的段', counts);
  return {
    text: kept.join('\n'),
    kept: kept.length,
    runs: runs.finish(),
    total,
    mode: 'anchored',
    matched: hits,
    anchors: anchors.length,
    dropped: anchors.length - hits,
  };
}
