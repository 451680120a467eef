// The chapters of a manuscript: their numbers (from the file name or the title line), their
// order, and the split of a one-file book at its title lines by the hollowing's title rule.
import { isTitleLine } from '../engine/skeleton';
import { isBlank, trimWhiteSpace, WHITE_SPACE_CLASS } from '../text/whitespace';

const WS = '[' + WHITE_SPACE_CLASS + ']*';
const NUMERALS = '[0-9零一二三四五六七八九十百千万两]+';
const CHINESE_NUMBERED = new RegExp('第' + WS + '(' + NUMERALS + ')' + WS + '([章卷回])');
const LATIN_NUMBERED = new RegExp('chapter' + WS + '([0-9]+)', 'i');
const LEADING_DIGITS = /^[^0-9]*?([0-9]+)/;

const DIGITS: Record<string, number> = {
  零: 0, 一: 1, 二: 2, 两: 2, 三: 3, 四: 4, 五: 5, 六: 6, 七: 7, 八: 8, 九: 9,
};
const UNITS: Record<string, number> = { 十: 10, 百: 100, 千: 1000 };

// A number written in ASCII digits or Chinese numerals: 十二 12, 二十 20, 一百零五 105,
// 两千三百 2300, 一万二千 12000; numerals without units read digit by digit (一二三 123).
export function parseNumeral(text: string): number | null {
  if (/^[0-9]+$/.test(text)) return Number(text);
  if (![...text].every((ch) => ch in DIGITS || ch in UNITS || ch === '万')) return null;
  if (!/[十百千万]/.test(text)) {
    return Number([...text].map((ch) => DIGITS[ch]).join(''));
  }
  let total = 0;
  let section = 0;
  let digit: number | null = null;
  for (const ch of text) {
    if (ch in DIGITS) {
      digit = DIGITS[ch]!;
    } else if (ch === '万') {
      total += (section + (digit ?? 0)) * 10000;
      section = 0;
      digit = null;
    } else {
      section += (digit ?? 1) * UNITS[ch]!;
      digit = null;
    }
  }
  return total + section + (digit ?? 0);
}

export type HeadingUnit = '章' | '卷' | '回' | 'chapter';

export interface Heading {
  number: number;
  unit: HeadingUnit;
}

// The chapter heading at the start of a title line (第…章/卷/回 or Chapter N); null otherwise.
export function headingOf(line: string): Heading | null {
  const trimmed = trimWhiteSpace(line).replace(/^#+/, '');
  const start = trimWhiteSpace(trimmed);
  const chinese = CHINESE_NUMBERED.exec(start);
  if (chinese && chinese.index === 0) {
    const number = parseNumeral(chinese[1]!);
    if (number !== null) return { number, unit: chinese[2] as HeadingUnit };
  }
  const latin = LATIN_NUMBERED.exec(start);
  if (latin && latin.index === 0) return { number: Number(latin[1]), unit: 'chapter' };
  return null;
}

// The chapter number a file name carries: 第…章 (or 回, 卷) anywhere in it, else Chapter N, else
// its first run of ASCII digits.
export function numberInName(name: string): number | null {
  const stem = name.replace(/\.txt$/i, '');
  const chinese = CHINESE_NUMBERED.exec(stem);
  if (chinese) {
    const number = parseNumeral(chinese[1]!);
    if (number !== null) return number;
  }
  const latin = LATIN_NUMBERED.exec(stem);
  if (latin) return Number(latin[1]);
  const digits = LEADING_DIGITS.exec(stem);
  return digits ? Number(digits[1]) : null;
}

export function firstLine(text: string): string {
  for (const line of text.split('\n')) if (!isBlank(line)) return line;
  return '';
}

// A chapter's title: its first line that counts when it is a title line, else "".
export function titleOf(text: string): string {
  const line = firstLine(text);
  return isTitleLine(line) ? trimWhiteSpace(line).replace(/^#+/, '').trim() : '';
}

export interface NamedText {
  name: string;
  text: string;
}

// The number by which a chapter file is ordered: the one in its name, else its title line's.
export function chapterNumber(file: NamedText): number | null {
  const inName = numberInName(file.name);
  if (inName !== null) return inName;
  const line = firstLine(file.text);
  return isTitleLine(line) ? (headingOf(line)?.number ?? null) : null;
}

const byCodeUnits = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);

// Chapter files by their number, those without one after all others, then by name.
export function orderChapters<T extends NamedText>(files: readonly T[]): T[] {
  const keyed = files.map((file) => ({ file, number: chapterNumber(file) }));
  keyed.sort((a, b) => {
    if (a.number !== b.number) {
      if (a.number === null) return 1;
      if (b.number === null) return -1;
      return a.number - b.number;
    }
    return byCodeUnits(a.file.name, b.file.name);
  });
  return keyed.map((k) => k.file);
}

// One chapter of a one-file book: its span in the book's text (UTF-16 code units, the title
// line included) and its title ("" for the text before the first title, or a book without any).
export interface BookChapter {
  title: string;
  start: number;
  end: number;
  text: string;
}

// The book split before each of its title lines. A numbered heading counts only when its number
// is above the last one of the same unit (a 卷 starts the count of its 章 and 回 again), so a
// line of prose that merely begins like a heading ("第一章里他就说过……" in chapter 5) stays in
// its chapter. Text before the first title is a chapter of its own when it is not blank.
export function splitBook(book: string): BookChapter[] {
  const starts: { at: number; title: string }[] = [];
  const last = new Map<HeadingUnit, number>();
  for (let at = 0; at <= book.length; ) {
    let end = book.indexOf('\n', at);
    if (end === -1) end = book.length;
    const line = book.slice(at, end);
    if (isTitleLine(line)) {
      const heading = headingOf(line);
      const previous = heading ? last.get(heading.unit) : undefined;
      if (!heading || previous === undefined || heading.number > previous) {
        if (heading) {
          last.set(heading.unit, heading.number);
          if (heading.unit === '卷') {
            last.delete('章');
            last.delete('回');
          }
        }
        starts.push({ at, title: titleOf(line) });
      }
    }
    at = end + 1;
  }
  const chapters: BookChapter[] = [];
  const first = starts.length > 0 ? starts[0]!.at : book.length;
  if (!isBlank(book.slice(0, first))) {
    chapters.push({ title: '', start: 0, end: first, text: book.slice(0, first) });
  }
  starts.forEach((s, i) => {
    const end = i + 1 < starts.length ? starts[i + 1]!.at : book.length;
    chapters.push({ title: s.title, start: s.at, end, text: book.slice(s.at, end) });
  });
  return chapters;
}

// The chapter's new text when a result is accepted over it: the result, except that the
// chapter's own title line stays in place of the result's ("# 第三章 雨夜" from the skeleton).
export function acceptedChapterText(previous: string, result: string): string {
  const ownTitle = firstLine(previous);
  const resultTitle = firstLine(result);
  if (!isTitleLine(ownTitle) || !isTitleLine(resultTitle)) return result;
  const leading = previous.slice(0, previous.indexOf(ownTitle) + ownTitle.length);
  const rest = result.slice(result.indexOf(resultTitle) + resultTitle.length);
  return leading + rest;
}

// The one-file book with one chapter's span replaced; the line break that ended the chapter
// stays, so the next title keeps its own line.
export function replaceChapter(book: string, chapter: BookChapter, text: string): string {
  const ending = book.slice(chapter.start, chapter.end).match(/\n*$/)?.[0] ?? '';
  const body = text.replace(/\n*$/, '');
  return book.slice(0, chapter.start) + body + ending + book.slice(chapter.end);
}
