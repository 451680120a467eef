// The saved results of a manuscript's chapters. A run on a chapter records the manuscript and the
// chapter in its document; the listing carries each result's chapter title, so only the results
// whose title could be a chapter's are read to find those members.
import type { ResultDay } from '../bridge/transport';
import type { ResultRef } from '../engine/extras';
import { readMetadata } from '../engine/record';
import { acceptedChapterText } from './chapters';
import type { ManuscriptChapter } from './manuscript';

export interface ChapterResult {
  ref: ResultRef;
  text: string;
}

// What a read result says: its text and, when it was run on a manuscript's chapter, which.
export interface ReadResult {
  text: string;
  manuscript: string | null;
  chapter: string | null;
  // Ended as the service finished it (not stopped, cut or failed): a queue resumes after it.
  finished: boolean;
}

const UNFINISHED = new Set(['client_abort', 'length', 'error']);

export const refKey = (ref: ResultRef) => `${ref.day}/${ref.name}`;

const titleKey = (title: string) => title.replace(/\s+/g, '');

// The listed results worth reading for these chapters, newest first: those whose title is one of
// the chapters' titles, and those without a title when a chapter has none.
export function candidates(
  days: readonly ResultDay[],
  chapters: readonly ManuscriptChapter[],
): ResultRef[] {
  const titles = new Set(chapters.map((c) => titleKey(c.title)));
  const refs: ResultRef[] = [];
  for (const day of days) {
    for (const file of day.files) {
      if (!file.has_meta) continue;
      const title = titleKey(file.title ?? '');
      if (titles.has(title)) refs.push({ day: day.day, name: file.name });
    }
  }
  return refs;
}

export function readResultOf(text: string, meta: string | null): ReadResult {
  const doc = readMetadata(meta);
  const extras = doc?.extras ?? {};
  const finished =
    doc !== null && text !== '' && !doc.generation.truncated && !UNFINISHED.has(doc.generation.finish);
  return {
    text,
    manuscript: extras.manuscript ?? null,
    chapter: extras.chapter?.key ?? null,
    finished,
  };
}

// The results of each chapter of the manuscript at `path`, newest first, from results read in
// the listing's order.
export function resultsByChapter(
  path: string,
  read: readonly { ref: ResultRef; result: ReadResult }[],
): Map<string, ChapterResult[]> {
  const byChapter = new Map<string, ChapterResult[]>();
  for (const { ref, result } of read) {
    if (result.manuscript !== path || result.chapter === null) continue;
    const list = byChapter.get(result.chapter) ?? [];
    list.push({ ref, text: result.text });
    byChapter.set(result.chapter, list);
  }
  return byChapter;
}

const withoutTrailingBreaks = (text: string) => text.replace(/\s+$/, '');

// Whether the chapter's text is what accepting this result wrote.
export function holdsResult(chapter: ManuscriptChapter, result: string): boolean {
  return (
    withoutTrailingBreaks(acceptedChapterText(chapter.text, result)) ===
    withoutTrailingBreaks(chapter.text)
  );
}
