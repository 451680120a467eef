// A manuscript as the page works on it: its chapters in order with their texts and skeletons,
// the inputs of a run on chapter N, and what accepting a result writes back.
//
// Skeleton files: a chapter file's skeleton lies beside it under the same name with ".skel.txt"
// in place of ".txt" (第3章.txt → 第3章.skel.txt); for a one-file book, the book's name, "-",
// the chapter's place from 1 and ".skel.txt" (全书.txt → 全书-3.skel.txt). Skeleton files are
// never chapters.
import type { ManuscriptFile, ManuscriptFiles } from '../bridge/transport';
import type { RunInputs } from '../engine/record';
import {
  acceptedChapterText,
  orderChapters,
  replaceChapter,
  splitBook,
  titleOf,
  type BookChapter,
} from './chapters';

const SKELETON_ENDING = /\.skel\.txt$/i;
const TEXT_ENDING = /\.txt$/i;

export function isSkeletonName(name: string): boolean {
  return SKELETON_ENDING.test(name);
}

export function skeletonNameFor(kind: 'folder' | 'file', fileName: string, place: number): string {
  const stem = fileName.replace(TEXT_ENDING, '');
  return kind === 'folder' ? `${stem}.skel.txt` : `${stem}-${place}.skel.txt`;
}

export interface ManuscriptChapter {
  // Unique in the manuscript: the file name, or the book's name and the chapter's place.
  key: string;
  // The file the chapter lives in.
  file: string;
  title: string;
  text: string;
  // The book's span for a one-file book, else null.
  span: BookChapter | null;
  skeleton: string | null;
}

// The chapters in order. Files that cannot be decoded are left out (the caller lists them with
// their `error`).
export function chaptersOf(book: ManuscriptFiles): ManuscriptChapter[] {
  const readable = book.files.filter(
    (f): f is ManuscriptFile & { text: string } => f.text !== null,
  );
  const skeletons = new Map(
    readable.filter((f) => isSkeletonName(f.name)).map((f) => [f.name.toLowerCase(), f.text]),
  );
  const skeletonOf = (file: string, place: number) =>
    skeletons.get(skeletonNameFor(book.kind, file, place).toLowerCase()) ?? null;
  if (book.kind === 'file') {
    const file = readable[0];
    if (!file) return [];
    return splitBook(file.text).map((span, i) => ({
      key: `${file.name}#${i + 1}`,
      file: file.name,
      title: span.title,
      text: span.text,
      span,
      skeleton: skeletonOf(file.name, i + 1),
    }));
  }
  const chapters = orderChapters(readable.filter((f) => !isSkeletonName(f.name)));
  return chapters.map((f, i) => ({
    key: f.name,
    file: f.name,
    title: titleOf(f.text),
    text: f.text,
    span: null,
    skeleton: skeletonOf(f.name, i + 1),
  }));
}

// Accepted texts by chapter key: what the writer took into the book, or what a queue that
// accepts as it goes has taken so far.
export type AcceptedTexts = ReadonlyMap<string, string>;

function textOf(chapters: readonly ManuscriptChapter[], i: number, accepted: AcceptedTexts) {
  const chapter = chapters[i];
  if (!chapter) return '';
  return accepted.get(chapter.key) ?? chapter.text;
}

// Chapters N-2 and N-1 for a run on chapter `index`: the accepted text where there is one, else
// the manuscript's; empty before the book's start.
export function contextFor(
  chapters: readonly ManuscriptChapter[],
  index: number,
  accepted: AcceptedTexts,
): Pick<RunInputs, 'p1' | 'p2'> {
  return { p1: textOf(chapters, index - 2, accepted), p2: textOf(chapters, index - 1, accepted) };
}

// Where chapter N goes: its skeleton file to the skeleton box when it has one, else its own
// text to the hollowing box.
export type ChapterInput = { box: 'skeleton'; text: string } | { box: 'hollow'; text: string };

export function chapterInput(chapter: ManuscriptChapter): ChapterInput {
  return chapter.skeleton !== null
    ? { box: 'skeleton', text: chapter.skeleton }
    : { box: 'hollow', text: chapter.text };
}

// What accepting `result` as the chapter writes: the whole new text of the chapter's file (for
// a one-file book, the whole book with the chapter's span replaced). `bookText` is the book
// file's text as opened (one-file books only).
export function acceptWrite(
  chapter: ManuscriptChapter,
  result: string,
  bookText: string | null,
): { name: string; text: string } {
  const text = acceptedChapterText(chapter.text, result);
  if (chapter.span === null || bookText === null) return { name: chapter.file, text };
  return { name: chapter.file, text: replaceChapter(bookText, chapter.span, text) };
}

// The manuscript after a write of one of its files: that file's text and fingerprint replaced,
// so that the chapters (and a one-file book's spans) are read again from what is on disk now.
export function afterWrite(
  book: ManuscriptFiles,
  name: string,
  text: string,
  fingerprint: string,
): ManuscriptFiles {
  return {
    ...book,
    files: book.files.map((f) => (f.name === name ? { ...f, text, fingerprint, error: null } : f)),
  };
}
