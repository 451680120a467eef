import { describe, expect, it } from 'vitest';
import { limitRefusal, retryAfterOf, retryNotice, secondsLeft } from './start-guard';

const texts = { p1: '甲', p2: '乙', skel: '丙\n【】' };

describe('the prompt limit before a start', () => {
  it.each([
    ['no count yet', null, texts, null],
    ['a count within the limit', { texts, promptTokens: 32000, limit: 32000 }, texts, null],
    ['a count of other texts', { texts, promptTokens: 90000, limit: 32000 }, { ...texts, p2: '改' }, null],
    [
      'a count over the limit',
      { texts, promptTokens: 1234567, limit: 32000 },
      texts,
      '输入合计 1,234,567 tok，超出上限 32,000 tok，服务端会拒绝，未发送；删减后再开始。',
    ],
  ])('%s', (_name, count, sent, expected) => {
    expect(limitRefusal(count, sent)).toBe(expected);
  });
});

describe('the wait after a 429', () => {
  it.each([
    ['HTTP 429：{"error":{"retry_after":12}}', 12],
    ['HTTP 429：{"error":{"retry_after":"12"}}', null],
    ['HTTP 429：<html>', null],
    ['HTTP 4290：{"error":{"retry_after":12}}', null],
    ['HTTP 500：{"error":{"retry_after":12}}', null],
  ])('%s waits %s', (error, seconds) => {
    expect(retryAfterOf(error)).toBe(seconds);
  });

  it('counts whole seconds up and never below 0', () => {
    expect([secondsLeft(10_000, 0), secondsLeft(10_000, 9_001), secondsLeft(10_000, 10_500)]).toEqual([10, 1, 0]);
    expect(retryNotice(3)).toBe('请求过于频繁，3 秒后才能再开始超分。');
  });
});
