// Reruns of part of a result: one gap written again, or the rest of a chapter cut at the length
// limit. For a gap, the skeleton sent keeps every line of the earlier output outside that part,
// so the service writes only there; its part of the new output then replaces the earlier one.
// The rest of a cut chapter is sent alone: the end of what is already written goes after
// 第N-1章 for the model to read, not as lines it must copy (they would fill the output budget again), and the
// new output is put after it.
import { trimWhiteSpace } from '../text/whitespace';
import type { RunInputs } from './record';
import {
  anchorMap,
  comparisonForm,
  MISSING,
  outputBounds,
  outputGaps,
  outputLines,
  skeletonBounds,
  skeletonLines,
  type AnchorMap,
} from './anchors';

export interface RerunPlan {
  // The skeleton to send.
  skel: string;
  // The earlier output's lines kept before and after the part written again.
  before: string[];
  after: string[];
  // How many lines of the skeleton to send stand for the part written again.
  width: number;
  // What is already written, read by the model after 第N-1章; empty for a gap, whose skeleton
  // carries the lines around it.
  context: string;
}

// The texts a rerun sends: the result's inputs with the rerun's skeleton, and what is already
// written after 第N-1章, a blank line between.
export function sentInputs(inputs: RunInputs, rerun: RerunPlan): RunInputs {
  const p2 = rerun.context === '' ? inputs.p2 : `${inputs.p2}\n\n${rerun.context}`;
  return { p1: inputs.p1, p2, skel: rerun.skel };
}

function plan(map: AnchorMap, from: number, to: number): RerunPlan {
  const [start, end] = outputBounds(map, from, to);
  // The skeleton's own lines come back: its slots, and an anchor the model left out, in place.
  const part = skeletonLines(map, ...skeletonBounds(map, from, to));
  const before = outputLines(map, 0, start);
  const after = outputLines(map, end, map.output.starts.length);
  return {
    skel: [...before, ...part, ...after].join('\n'),
    before,
    after,
    width: part.length,
    context: '',
  };
}

// The skeleton that writes again the gap numbered as in the "纯AI" view; null when there is no
// such gap.
export function gapRerunOf(map: AnchorMap, gap: number): RerunPlan | null {
  const section = outputGaps(map)[gap];
  return section ? plan(map, section.from, section.to) : null;
}

export function gapRerun(skeletonText: string, outputText: string, gap: number): RerunPlan | null {
  return gapRerunOf(anchorMap(skeletonText, outputText), gap);
}

// How much of what is written goes along as context: its last lines up to this many characters,
// so that a long chapter continued several times stays within the prompt limit.
export const CONTEXT_CHARS = 6000;

function contextOf(lines: string[]): string {
  let start = lines.length;
  let length = 0;
  while (start > 0 && length + (lines[start - 1] as string).length + 1 <= CONTEXT_CHARS) {
    start--;
    length += (lines[start] as string).length + 1;
  }
  return lines.slice(start).join('\n');
}

export const NOTHING_LEFT = '骨架已经写到最后，没有剩下要续写的段，未发送。';
export const NO_PROGRESS = '上次没有写完任何一段就被截断了，这样续写会停在同一处，未发送。';

export type Continuation = { plan: RerunPlan; refusal: null } | { plan: null; refusal: string };

// The rest of a chapter cut at the length limit. Every line of the output but its last, which
// the cut left unfinished, is kept; the skeleton goes on after the lines they stand for (by
// position after the last anchor copied). `lastSent` is the skeleton the cut run sent: when the
// rest is that again, the continuation would stop where it did, and is refused, as is a rest
// with no slot left.
export function continueRerunOf(map: AnchorMap, lastSent: string): Continuation {
  const kept = Math.max(0, map.output.starts.length - 1);
  let last = -1;
  map.copies.forEach((copy, a) => {
    if (copy !== MISSING && copy < kept) last = a;
  });
  const { kinds } = map.skeleton;
  const total = map.skeleton.starts.length;
  let position = last < 0 ? 0 : (map.anchors[last] as number) + 1;
  let line = last < 0 ? 0 : (map.copies[last] as number) + 1;
  while (line < kept && position < total && kinds[position] !== 'anchor') {
    position++;
    line++;
  }
  const rest = skeletonLines(map, position, total);
  if (!kinds.slice(position).includes('slot')) return { plan: null, refusal: NOTHING_LEFT };
  const skel = rest.join('\n');
  if (trimWhiteSpace(skel) === trimWhiteSpace(lastSent)) return { plan: null, refusal: NO_PROGRESS };
  const before = outputLines(map, 0, kept);
  const plan = { skel, before, after: [], width: rest.length, context: contextOf(before) };
  return { plan, refusal: null };
}

export function continueRerun(skeletonText: string, outputText: string, lastSent: string): Continuation {
  return continueRerunOf(anchorMap(skeletonText, outputText), lastSent);
}

// The kept lines and then the new output, without a first line that only repeats the last kept.
function stitch(rerun: RerunPlan, newOutput: string): string {
  const lines = newOutput.split('\n');
  while (lines.length > 0 && comparisonForm(lines[0] as string) === '') lines.shift();
  const lastKept = rerun.before.at(-1);
  if (lastKept !== undefined && lines.length > 0 && comparisonForm(lines[0] as string) === comparisonForm(lastKept)) {
    lines.shift();
  }
  return [...rerun.before, ...lines].join('\n');
}

// The earlier output with its part replaced by what the rerun wrote there; null when the rerun's
// output lost a line around the part, so that the part cannot be told apart.
export function spliceRerun(rerun: RerunPlan, newOutput: string): string | null {
  if (rerun.context !== '') return stitch(rerun, newOutput);
  const map = anchorMap(rerun.skel, newOutput);
  let from = -1;
  let to = map.anchors.length;
  map.anchors.forEach((position, a) => {
    if (position < rerun.before.length) from = a;
    else if (position >= rerun.before.length + rerun.width && to === map.anchors.length) to = a;
  });
  const bounds = [from, to].filter((a) => a >= 0 && a < map.anchors.length);
  if (bounds.some((a) => map.copies[a] === MISSING)) return null;
  // By position the part stands exactly where it stood in the skeleton sent.
  const [start, end] = map.positional
    ? [rerun.before.length, rerun.before.length + rerun.width]
    : outputBounds(map, from, to);
  const written = outputLines(map, start, end);
  return [...rerun.before, ...written, ...rerun.after].join('\n');
}

// Where the part written again stands in a spliced text: from the end of the kept lines before it
// to the start of those after it.
export function rewrittenSpan(rerun: RerunPlan, spliced: string): { start: number; end: number } {
  const joined = (lines: string[]) => (lines.length === 0 ? 0 : lines.join('\n').length + 1);
  const start = Math.min(joined(rerun.before), spliced.length);
  return { start, end: Math.max(start, spliced.length - joined(rerun.after)) };
}
