// Slot lines typed in while editing a skeleton: n lines of 【】 below the caret's line, indented
// like that line, replacing any selection.
import { DEFAULT_INDENT, SLOT_MARK, indentOf } from './skeleton';

export interface SlotInsertion {
  text: string;
  // Where the caret goes: right after the inserted lines.
  caret: number;
}

// The indent of the line holding `at`, counted only up to `at`.
function indentBefore(text: string, at: number): string {
  return indentOf(text.slice(text.lastIndexOf('\n', at - 1) + 1, at));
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
