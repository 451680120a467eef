// The skeleton format: which lines count, what kind each one is, and the hollowing that turns a
// chapter into a skeleton by keeping body lines 1, 5, 9, … and turning the others into slots.
import { isBlank, isWhiteSpaceCode, trimWhiteSpace, WHITE_SPACE_CLASS } from '../text/whitespace';

export const SLOT_OPEN = '【';
export const SLOT_MARK = '【】';
// The usual paragraph indent of Chinese prose, for slots whose source line had none.
export const DEFAULT_INDENT = '\u3000\u3000';

export type LineKind = 'slot' | 'title' | 'anchor';

export interface HollowRow {
  text: string;
  hole: boolean;
  kind: 'title' | 'hole' | 'keep';
  src: string;
}

export interface HollowResult {
  out: string[];
  rows: HollowRow[];
  total: number;
  kept: number;
  holes: number;
  title: string;
  text: string;
}

const LABEL_LINE = new RegExp('^骨架[:：]?[' + WHITE_SPACE_CLASS + ']*$');
const CHINESE_HEADING = new RegExp(
  '^第[' +
    WHITE_SPACE_CLASS +
    ']*[0-9零一二三四五六七八九十百千万两]+[' +
    WHITE_SPACE_CLASS +
    ']*[章卷回]',
);
// Without the `u` flag, case folding keeps to the ASCII letters of the word.
const LATIN_HEADING = new RegExp('^chapter[' + WHITE_SPACE_CLASS + ']+[0-9]', 'i');
const TITLE_PREFIX = new RegExp('^#+[' + WHITE_SPACE_CLASS + ']*');
const MAX_TITLE_LENGTH = 40;

// The lines of a text that count, as positions in it: line i is text.slice(starts[i], ends[i]).
// Long chapters are read this way so that only the lines a caller needs become strings; `kinds`
// holds each line's kind (skeleton readings only).
export interface LineSpans {
  text: string;
  starts: number[];
  ends: number[];
  kinds: LineKind[];
}

const LABEL_START = '骨架';

const SLOT_OPEN_CODE = SLOT_OPEN.charCodeAt(0);
const TITLE_MARK_CODE = 0x23;

function kindAt(text: string, first: number, end: number): LineKind {
  for (let i = first; i < end; i++) if (text.charCodeAt(i) === SLOT_OPEN_CODE) return 'slot';
  return text.charCodeAt(first) === TITLE_MARK_CODE ? 'title' : 'anchor';
}

function isLabelAt(text: string, start: number, end: number): boolean {
  return text.startsWith(LABEL_START, start) && LABEL_LINE.test(text.slice(start, end));
}

function spansOf(text: string | null | undefined, skeleton: boolean): LineSpans {
  const source = text ?? '';
  const spans: LineSpans = { text: source, starts: [], ends: [], kinds: [] };
  for (let start = 0; start <= source.length; ) {
    let end = source.indexOf('\n', start);
    if (end === -1) end = source.length;
    let first = start;
    while (first < end && isWhiteSpaceCode(source.charCodeAt(first))) first++;
    if (first < end && !(skeleton && isLabelAt(source, start, end))) {
      spans.starts.push(start);
      spans.ends.push(end);
      if (skeleton) spans.kinds.push(kindAt(source, first, end));
    }
    start = end + 1;
  }
  return spans;
}

export function skeletonSpans(text: string | null | undefined): LineSpans {
  return spansOf(text, true);
}

export function outputSpans(text: string | null | undefined): LineSpans {
  return spansOf(text, false);
}

export function spanText(spans: LineSpans, i: number): string {
  return spans.text.slice(spans.starts[i], spans.ends[i]);
}

function textsOf(spans: LineSpans): string[] {
  return spans.starts.map((_, i) => spanText(spans, i));
}

// The lines of a skeleton that count: not blank and not a "骨架：" label, kept whole.
export function readSkeleton(text: string | null | undefined): string[] {
  return textsOf(skeletonSpans(text));
}

// The lines of a model output that count: every line that is not blank, kept whole.
export function readOutput(text: string | null | undefined): string[] {
  return textsOf(outputSpans(text));
}

export function lineKind(line: string): LineKind {
  if (line.includes(SLOT_OPEN)) return 'slot';
  return trimWhiteSpace(line).startsWith('#') ? 'title' : 'anchor';
}

export function hasSlot(text: string | null | undefined): boolean {
  return (text ?? '').includes(SLOT_OPEN);
}

export function isTitleLine(line: string): boolean {
  const trimmed = trimWhiteSpace(line);
  if (trimmed === '') return false;
  if (trimmed.startsWith('#')) return true;
  if (trimmed.length > MAX_TITLE_LENGTH) return false;
  return CHINESE_HEADING.test(trimmed) || LATIN_HEADING.test(trimmed);
}

export function titleForm(line: string): string {
  return '# ' + trimWhiteSpace(line).replace(TITLE_PREFIX, '');
}

function isSpaceOrTab(code: number): boolean {
  return code === 0x20 || code === 0x09;
}

// Only ASCII spaces and tabs go; trailing ideographic spaces are part of the author's text.
function dropTrailingSpaces(line: string): string {
  let end = line.length;
  while (end > 0 && isSpaceOrTab(line.charCodeAt(end - 1))) end--;
  return end === line.length ? line : line.slice(0, end);
}

// The spaces, tabs and ideographic spaces a line starts with.
export function indentOf(line: string): string {
  let end = 0;
  while (end < line.length) {
    const code = line.charCodeAt(end);
    if (!isSpaceOrTab(code) && code !== 0x3000) break;
    end++;
  }
  return line.slice(0, end);
}

function cleanLines(chapter: string | null | undefined): string[] {
  const lines: string[] = [];
  for (const raw of (chapter ?? '').replace(/\r\n?/g, '\n').split('\n')) {
    const line = dropTrailingSpaces(raw);
    if (!isBlank(line)) lines.push(line);
  }
  return lines;
}

export function hollow(chapter: string | null | undefined): HollowResult {
  const lines = cleanLines(chapter);
  const out: string[] = [];
  const rows: HollowRow[] = [];
  let title = '';
  let bodyStart = 0;
  const first = lines[0];
  if (first !== undefined && isTitleLine(first)) {
    title = titleForm(first);
    out.push(title);
    rows.push({ text: title, hole: false, kind: 'title', src: first });
    bodyStart = 1;
  }
  let kept = 0;
  let holes = 0;
  for (let i = bodyStart; i < lines.length; i++) {
    const line = lines[i] as string;
    if ((i - bodyStart) % 4 === 0) {
      out.push(line);
      rows.push({ text: line, hole: false, kind: 'keep', src: line });
      kept++;
    } else {
      const slot = (indentOf(line) || DEFAULT_INDENT) + SLOT_MARK;
      out.push(slot);
      rows.push({ text: slot, hole: true, kind: 'hole', src: line });
      holes++;
    }
  }
  return { out, rows, total: kept + holes, kept, holes, title, text: out.join('\n') };
}
