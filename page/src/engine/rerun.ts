// Reruns of part of a result: one gap written again, or the rest of a chapter cut at the length
// limit. The skeleton sent keeps every line of the earlier output outside that part, so the
// service writes only there; its part of the new output then replaces the earlier one.
import {
  anchorMap,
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
}

function plan(map: AnchorMap, from: number, to: number): RerunPlan {
  const [start, end] = outputBounds(map, from, to);
  // The skeleton's own lines come back: its slots, and an anchor the model left out, in place.
  const part = skeletonLines(map, ...skeletonBounds(map, from, to));
  const before = outputLines(map, 0, start);
  const after = outputLines(map, end, map.output.starts.length);
  return { skel: [...before, ...part, ...after].join('\n'), before, after, width: part.length };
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

// The skeleton that goes on after the last anchor the output copied; from the start when it
// copied none.
export function continueRerunOf(map: AnchorMap): RerunPlan {
  let last = -1;
  map.copies.forEach((copy, a) => {
    if (copy !== MISSING) last = a;
  });
  return plan(map, last, map.anchors.length);
}

export function continueRerun(skeletonText: string, outputText: string): RerunPlan {
  return continueRerunOf(anchorMap(skeletonText, outputText));
}

// The earlier output with its part replaced by what the rerun wrote there; null when the rerun's
// output lost a line around the part, so that the part cannot be told apart.
export function spliceRerun(rerun: RerunPlan, newOutput: string): string | null {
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
