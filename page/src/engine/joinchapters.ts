// Several results of consecutive chapters saved as one text, in the order the writer chose. A
// chapter's title line stays: when the model's output does not begin with the skeleton's title,
// the title is put back in front of it.
import { trimWhiteSpace } from '../text/whitespace';
import { comparisonForm } from './anchors';
import { lineKind, readOutput, readSkeleton } from './skeleton';

export interface ChapterPart {
  text: string;
  // The skeleton the result was made from, empty when unknown.
  skel: string;
}

const TITLE_MARKS = /^#+/;

function titleOf(skel: string): string | null {
  const first = readSkeleton(skel)[0];
  return first !== undefined && lineKind(first) === 'title' ? trimWhiteSpace(first) : null;
}

// Titles compare without their leading "#" marks, spacing and punctuation width.
const titleKey = (line: string) => comparisonForm(trimWhiteSpace(line).replace(TITLE_MARKS, ''));

export function chapterText(part: ChapterPart): string {
  const body = trimWhiteSpace(part.text);
  const title = titleOf(part.skel);
  if (title === null) return body;
  const first = readOutput(body)[0];
  if (first !== undefined && titleKey(first) === titleKey(title)) return body;
  return body === '' ? title : `${title}\n${body}`;
}

// The chapters one after another, a blank line between two of them.
export function joinChapters(parts: readonly ChapterPart[]): string {
  return parts
    .map(chapterText)
    .filter((text) => text !== '')
    .join('\n\n');
}
