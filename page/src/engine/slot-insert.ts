// Slot lines typed in while editing a skeleton: n lines of 【】 below the caret's line, indented
// like that line, replacing any selection.
import { DEFAULT_INDENT, SLOT_MARK } from './skeleton';

export interface SlotInsertion {
  text: string;
  // Where the caret goes: right after the inserted lines.
  caret: number;
}

function isIndentCode(code: number): boolean {
  return code === 0x20 || code === 0x3000 || code === 0x09;
}

// The indent of the line holding `at`, counted only up to `at`.
function indentBefore(text: string, at: number): string {
  const lineStart = text.lastIndexOf('\n', at - 1) + 1;
  let end = lineStart;
  while (end < at && isIndentCode(text.charCodeAt(end))) end++;
  return text.slice(lineStart, end);
}

export function insertSlots(
  text: string,
  selectionStart: number | null | undefined,
  selectionEnd: number | null | undefined,
  count: number,
): SlotInsertion {
  let start = selectionStart ?? text.length;
  let end = selectionEnd ?? start;
  if (end < start) [start, end] = [end, start];
  const before = text.slice(0, start);
  const after = text.slice(end);
  const indent = indentBefore(text, start) || DEFAULT_INDENT;
  let insert = (indent + SLOT_MARK + '\n').repeat(count);
  if (before !== '' && !before.endsWith('\n')) insert = '\n' + insert;
  return { text: before + insert + after, caret: before.length + insert.length };
}
