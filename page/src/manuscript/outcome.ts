// How one run of the "超分" pane ended, as a queue reads it: finished, stopped, failed with the
// reason the notice line gives, or refused for its rate with the time to wait.
import type { SseEnd } from '../bridge/transport';
import type { ResultRef } from '../engine/extras';
import type { ResultSnapshot } from '../engine/record';
import { finishNotice, NOTICE_TRUNCATED } from '../engine/run';
import type { StreamRecord } from '../engine/sse';
import { dayText } from '../text/format';
import { isRecord } from '../text/values';
import type { ChapterOutcome } from './queue';

// Waited out when a refusal for the rate names no time.
export const DEFAULT_RETRY_MS = 60000;
export const NOT_SAVED = '成果未能保存';
export const NO_OUTPUT = '服务没有返回正文';

export interface RunEnded {
  record: StreamRecord;
  // The stream's end event; null when the stream could not start.
  end: SseEnd | null;
  // What was saved (null without output) and whether the save went through.
  snapshot: ResultSnapshot | null;
  saved: boolean;
}

// The chapter run's outcome, and where its result was saved.
export interface ChapterRun {
  outcome: ChapterOutcome;
  ref: ResultRef | null;
}

const REFUSED = /^HTTP (\d+)：([\s\S]*)$/;

// The wait a 429 asks for, from the service's error body ("retry_after", in seconds); null when
// the stream was not refused for its rate.
export function retryAfterMs(end: SseEnd | null): number | null {
  const error = typeof end?.error === 'string' ? end.error : '';
  const match = REFUSED.exec(error);
  const status = end?.status === 429 ? 429 : match ? Number(match[1]) : 0;
  if (status !== 429) return null;
  let body: unknown;
  try {
    body = JSON.parse(match?.[2] ?? '');
  } catch {
    return DEFAULT_RETRY_MS;
  }
  const seconds = isRecord(body) && isRecord(body.error) ? Number(body.error.retry_after) : NaN;
  return Number.isFinite(seconds) && seconds >= 0 ? Math.ceil(seconds * 1000) : DEFAULT_RETRY_MS;
}

export function refusedRun(reason: string): ChapterRun {
  return { outcome: { kind: 'failed', reason, text: '', cost: null }, ref: null };
}

export function chapterRun(ended: RunEnded): ChapterRun {
  const { record, snapshot } = ended;
  const wait = retryAfterMs(ended.end);
  if (wait !== null && record.text === '') {
    return { outcome: { kind: 'rate_limited', retryAfterMs: wait }, ref: null };
  }
  const ref =
    ended.saved && snapshot?.savedAt != null && snapshot.fileName
      ? { day: dayText(new Date(snapshot.savedAt)), name: snapshot.fileName }
      : null;
  const text = ref && snapshot ? snapshot.text : '';
  const cost = typeof record.costUsd === 'number' ? record.costUsd : null;
  if (snapshot && !ended.saved) return refusedRun(NOT_SAVED);
  if (record.finish === 'client_abort') return { outcome: { kind: 'stopped', text, cost }, ref };
  if (record.finish === 'error' || record.finish === 'length' || record.truncated) {
    const reason = record.finish === 'error' ? finishNotice(record) : NOTICE_TRUNCATED;
    return { outcome: { kind: 'failed', reason, text, cost }, ref };
  }
  if (snapshot === null) return refusedRun(NO_OUTPUT);
  const speed = snapshot?.extras?.chars_per_s;
  const charsPerSecond = typeof speed === 'number' ? speed : null;
  return { outcome: { kind: 'done', text, cost, charsPerSecond }, ref };
}
