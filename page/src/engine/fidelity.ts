// Did the model keep the writer's own lines? Each anchor of the skeleton is classed by what the
// output made of it: copied as it was, copied with only spacing or the width of punctuation
// changed (equal after the alignment's comparison form), changed, or left out.
import { trimWhiteSpace } from '../text/whitespace';
import {
  anchorMap,
  changedCopies,
  comparisonForm,
  MISSING,
  outputLine,
  outputOffset,
  skeletonLine,
  SIMILARITY_THRESHOLD,
  type AnchorMap,
} from './anchors';
import { diffChars, similarity, type DiffPart } from './chardiff';

export type Fidelity = 'unchanged' | 'punctuation' | 'changed' | 'missing';

export interface AnchorFidelity {
  status: Fidelity;
  // The skeleton's line and the output's copy of it (empty when missing).
  anchor: string;
  copy: string;
  // Where the copy starts in the output text, or -1 when missing.
  offset: number;
  // From the anchor to its copy, for a changed anchor only.
  diff: DiffPart[];
}

export interface FidelityReport {
  anchors: AnchorFidelity[];
  counts: Record<Fidelity, number>;
}

interface OutputLine {
  text: string;
  offset: number;
}

function classify(anchor: string, copy: OutputLine | undefined, placed: boolean): AnchorFidelity {
  if (!copy) return { status: 'missing', anchor, copy: '', offset: MISSING, diff: [] };
  const a = trimWhiteSpace(anchor);
  const b = trimWhiteSpace(copy.text);
  const base = { anchor, copy: copy.text, offset: copy.offset, diff: [] };
  if (a === b) return { ...base, status: 'unchanged' };
  const formA = comparisonForm(a);
  const formB = comparisonForm(b);
  if (formA === formB) return { ...base, status: 'punctuation' };
  // By position every anchor has a line at its place; one that shares too little is not a copy.
  if (!placed && similarity(formA, formB) < SIMILARITY_THRESHOLD) {
    return { status: 'missing', anchor, copy: '', offset: MISSING, diff: [] };
  }
  return { ...base, status: 'changed', diff: diffChars(a, b) };
}

// Null when the skeleton has no anchor or the output does not align: there is nothing to report
// on, and the "纯AI" view says why.
export function fidelityOf(map: AnchorMap): FidelityReport | null {
  if (map.anchors.length === 0 || !map.usable) return null;
  const counts: Record<Fidelity, number> = { unchanged: 0, punctuation: 0, changed: 0, missing: 0 };
  // An anchor the search did not find may still stand reworded at its place.
  const changed = changedCopies(map);
  const anchors = map.anchors.map((position, a) => {
    const found = map.copies[a] as number;
    const at = found === MISSING ? (changed[a] as number) : found;
    const copy = at === MISSING ? undefined : { text: outputLine(map, at), offset: outputOffset(map, at) };
    const entry = classify(skeletonLine(map, position), copy, found === MISSING);
    counts[entry.status]++;
    return entry;
  });
  return { anchors, counts };
}

export function anchorFidelity(
  skeletonText: string | null | undefined,
  outputText: string | null | undefined,
): FidelityReport | null {
  return fidelityOf(anchorMap(skeletonText, outputText));
}
