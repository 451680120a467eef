import { describe, expect, it } from 'vitest';
import type { ResultSnapshot } from '../engine/record';
import { createStreamRecord, type StreamRecord } from '../engine/sse';
import { chapterRun, DEFAULT_RETRY_MS, NO_OUTPUT, NOT_SAVED, retryAfterMs } from './outcome';

const record = (over: Partial<StreamRecord>): StreamRecord => ({ ...createStreamRecord(), ...over });
const snapshot = (text: string): ResultSnapshot =>
  ({
    text,
    savedAt: new Date(2026, 11, 21, 9, 30, 15).getTime(),
    fileName: 'quillmerev4-093015.txt',
    extras: { chars_per_s: 42 },
  }) as ResultSnapshot;

describe('the wait a refused stream asks for', () => {
  it.each([
    ['the service’s retry time', { status: 429, error: 'HTTP 429：{"error":{"retry_after":7}}' }, 7000],
    ['a body without one', { status: 429, error: 'HTTP 429：请求过于频繁' }, DEFAULT_RETRY_MS],
    ['only the text of the status', { error: 'HTTP 429：{"error":{"retry_after":1.5}}' }, 1500],
    ['another refusal', { status: 401, error: 'HTTP 401：{"error":{"retry_after":7}}' }, null],
    ['a network failure', { error: '网络错误：refused' }, null],
    ['no end event', null, null],
  ])('%s', (_label, end, expected) => expect(retryAfterMs(end)).toBe(expected));
});

describe('a chapter run’s outcome', () => {
  const ref = { day: '2026-12-21', name: 'quillmerev4-093015.txt' };
  it.each([
    ['finished', record({ finish: 'stop', text: '甲', costUsd: 0.01 }), snapshot('甲'), true,
      { kind: 'done', text: '甲', cost: 0.01, charsPerSecond: 42 }, ref],
    ['stopped', record({ finish: 'client_abort', text: '半' }), snapshot('半'), true,
      { kind: 'stopped', text: '半', cost: null }, ref],
    ['cut at the limit', record({ finish: 'length', text: '长' }), snapshot('长'), true,
      { kind: 'failed', reason: '已达 8192 上限被截断', text: '长' }, ref],
    ['failed midway', record({ finish: 'error', note: '流中断：x', text: '断' }), snapshot('断'), true,
      { kind: 'failed', reason: '生成中断（finish=error）：流中断：x', text: '断' }, ref],
    ['not saved', record({ finish: 'stop', text: '甲' }), snapshot('甲'), false,
      { kind: 'failed', reason: NOT_SAVED, text: '' }, null],
    ['without output', record({ finish: 'stop' }), null, false,
      { kind: 'failed', reason: NO_OUTPUT, text: '' }, null],
  ] as const)('%s', (_label, rec, snap, saved, outcome, expectedRef) => {
    const run = chapterRun({ record: rec, end: { status: 200 }, snapshot: snap, saved });
    expect(run.outcome).toMatchObject(outcome);
    expect(run.ref).toEqual(expectedRef);
  });

  it('reads a 429 without output as a wait', () => {
    const run = chapterRun({
      record: record({ finish: 'error', note: 'HTTP 429：请求过于频繁' }),
      end: { status: 429, error: 'HTTP 429：{"error":{"retry_after":3}}' },
      snapshot: null,
      saved: false,
    });
    expect(run.outcome).toEqual({ kind: 'rate_limited', retryAfterMs: 3000 });
  });
});
