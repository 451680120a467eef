// The self-test of a chapter the writer finished: hollowed, run, and each gap's model lines held
// against the author's own lines that the hollowing removed.
import { removeWhiteSpace } from '../text/whitespace';
import { anchorMap, linesAt, sections, skeletonBounds } from './anchors';
import { commonLength, shareOf } from './chardiff';
import { readSkeleton, type HollowResult } from './skeleton';

export interface GapScore {
  // The author's removed lines and the model's lines of this gap.
  author: string[];
  model: string[];
  similarity: number;
}

export interface SelfTestReport {
  gaps: GapScore[];
  // Over all gaps at once, so that long gaps weigh more than short ones.
  overall: number;
}

// Spacing says nothing about how close the writing is.
const compact = (lines: string[]) => removeWhiteSpace(lines.join(''));

// Null when the hollowing left no gap.
export function selfTest(hollowed: HollowResult, output: string): SelfTestReport | null {
  // The rows that the skeleton reading keeps, so that they stand at its positions.
  const rows = hollowed.rows.filter((row) => readSkeleton(row.text).length === 1);
  const map = anchorMap(hollowed.text, output);
  let common = 0;
  let lengths = 0;
  const gaps: GapScore[] = [];
  for (const section of sections([map])) {
    const author = rows
      .slice(...skeletonBounds(map, section.from, section.to))
      .filter((row) => row.kind === 'hole')
      .map((row) => row.src);
    if (author.length === 0) continue;
    const model = linesAt(map, section.lines[0] as number[]);
    const a = compact(author);
    const m = compact(model);
    const shared = commonLength(a, m);
    common += shared;
    lengths += a.length + m.length;
    gaps.push({ author, model, similarity: shareOf(shared, a.length + m.length) });
  }
  if (gaps.length === 0) return null;
  return { gaps, overall: shareOf(common, lengths) };
}
