// The texts of the super-resolution pane's counters: the inputs' token counts with their total
// against the service's limit, the output's count and the hollowing's tally.
import type { TokenCounts } from '../api/client';
import { grouped } from '../text/format';
import { isWhiteSpaceCode } from '../text/whitespace';
import type { HollowResult } from './skeleton';

export const TOKEN_COUNT_DELAY_MS = 400;
const OVER_LIMIT = '（超出上限，服务端会拒绝）';

export interface InputCounts {
  // One text per input, in the order 第N-2章, 第N-1章, skeleton.
  inputs: [string, string, string];
  total: string;
  over: boolean;
}

function present(value: unknown): value is number {
  return typeof value === 'number' && Number.isFinite(value);
}

// An input's count and " tok", or nothing for 0.
export function inputCountText(count: unknown): string {
  const n = Number(count) || 0;
  return n === 0 ? '' : `${n} tok`;
}

// The writer's count of a text: its characters without white space, a character outside the
// basic plane counted once rather than as its two code units.
export function writerChars(text: string): number {
  let count = 0;
  for (let i = 0; i < text.length; i++) {
    const code = text.charCodeAt(i);
    if (isWhiteSpaceCode(code) || (code >= 0xdc00 && code <= 0xdfff)) continue;
    count++;
  }
  return count;
}

// An input's count of characters and " 字", grouped by thousands, or nothing for an empty one.
export function charCountText(count: number): string {
  return count === 0 ? '' : `${grouped(count)} 字`;
}

export function outputCountText(count: unknown): string {
  return `${Number(count) || 0} tok`;
}

// What an answer of the tokenizer shows, or null for an answer without counts, which changes
// nothing on the page.
export function inputCounts(answer: TokenCounts | null | undefined): InputCounts | null {
  const counts = answer?.counts;
  if (!answer || !Array.isArray(counts)) return null;
  const prompt = answer.prompt_tokens;
  const limit = answer.limit;
  const over = present(prompt) && present(limit) && prompt > limit;
  const total = present(prompt)
    ? `合计 ${grouped(prompt)} / ${grouped(limit)} tok${over ? OVER_LIMIT : ''}`
    : '';
  return {
    inputs: [inputCountText(counts[0]), inputCountText(counts[1]), inputCountText(counts[2])],
    total,
    over,
  };
}

export function hollowStatText(result: HollowResult): string {
  return `保留 ${result.kept} / ${result.total} 段${result.title ? '（含章节名）' : ''}`;
}

export function transferToast(result: HollowResult): string {
  return `已填进骨架框：保留 ${result.kept} 段，${result.holes} 段变【】`;
}
