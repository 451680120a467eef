// What holds a start back before anything is sent: a prompt the service would refuse as too
// long (read from the latest count of exactly these texts), and the wait the service named when
// it answered 429.
import { grouped } from '../text/format';
import type { RunInputs } from './record';

// The latest count of the inputs: the texts counted and the service's answer.
export interface PromptCount {
  texts: RunInputs;
  promptTokens: number;
  limit: number;
}

const sameTexts = (a: RunInputs, b: RunInputs) => a.p1 === b.p1 && a.p2 === b.p2 && a.skel === b.skel;

export function overLimitNotice(total: number, limit: number): string {
  return `输入合计 ${grouped(total)} tok，超出上限 ${grouped(limit)} tok，服务端会拒绝，未发送；删减后再开始。`;
}

// The refusal of a start whose prompt was counted over the limit; null when the count is of other
// texts (an edit since) or within the limit.
export function limitRefusal(count: PromptCount | null, texts: RunInputs): string | null {
  if (!count || !sameTexts(count.texts, texts) || count.promptTokens <= count.limit) return null;
  return overLimitNotice(count.promptTokens, count.limit);
}

const REFUSED_429 = /^HTTP 429：([\s\S]*)$/;

// The seconds the service asked to wait in a refused stream's error ("HTTP 429：" and its error
// body); null for any other error or a 429 without a wait.
export function retryAfterOf(error: string): number | null {
  const match = REFUSED_429.exec(error);
  if (!match) return null;
  let body: unknown;
  try {
    body = JSON.parse(match[1] as string);
  } catch {
    return null;
  }
  const wait = (body as { error?: { retry_after?: unknown } } | null)?.error?.retry_after;
  return typeof wait === 'number' && Number.isFinite(wait) && wait > 0 ? wait : null;
}

// Whole seconds left until `until`, rounded up so the last second still shows 1.
export function secondsLeft(until: number, now: number): number {
  return Math.max(0, Math.ceil((until - now) / 1000));
}

export function retryNotice(seconds: number): string {
  return `请求过于频繁，${seconds} 秒后才能再开始超分。`;
}
