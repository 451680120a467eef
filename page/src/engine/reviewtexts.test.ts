import { describe, expect, it } from 'vitest';
import { estimateText, extraSummaryParts, fidelityText, speedText } from './reviewtexts';

const A = { day: 'd', name: 'a.txt' };
const B = { day: 'd', name: 'b.txt' };

describe('texts of the review and run tools', () => {
  it('counts the anchors by class', () => {
    const counts = { unchanged: 9, punctuation: 1, changed: 1, missing: 1 };
    const anchors = new Array(12).fill(null);
    expect(fidelityText({ anchors, counts })).toBe('锚 12：原样 9 · 仅标点 1 · 改动 1 · 漏抄 1');
    expect(fidelityText(null)).toBe('');
  });

  it.each([
    ['nothing yet', { firstTextMs: null, charsPerSecond: null, tokensPerSecond: null }, ''],
    [
      'the first text only',
      { firstTextMs: 1234, charsPerSecond: null, tokensPerSecond: null },
      '首字 1.2 s',
    ],
    [
      'every figure',
      { firstTextMs: 800, charsPerSecond: 35.04, tokensPerSecond: 20 },
      '首字 0.8 s · 35.0 字/s · 20.0 tok/s',
    ],
  ])('shows the speed with %s', (_name, figures, text) => {
    expect(speedText(figures)).toBe(text);
  });

  it.each([
    ['a first-version document', {}, []],
    ['speed', { first_text_ms: 1500, chars_per_s: 40 }, ['首字 1.5 s · 40.0 字/s']],
    [
      'a merge',
      { merged: { from: [A, B], gaps_from_b: [0] } },
      ['合并自 a 与 b'],
    ],
    [
      'a gap rewrite',
      { rewrite: { from: A, kind: 'gap', gap: 2, sent_skel: '' } },
      ['重写第 3 段自 a'],
    ],
    [
      'a continuation',
      { rewrite: { from: A, kind: 'continue', gap: null, sent_skel: '' } },
      ['续写自 a'],
    ],
    ['a self-test', { self_test: { overall: 0.4242, gaps: [] } }, ['自测相似度 42%']],
  ] as const)('adds to the summary for %s', (_name, extras, parts) => {
    expect(extraSummaryParts(extras as never)).toEqual(parts);
  });

  it.each([
    [null, 5, ''],
    [0.0123, null, '预计 $0.0123'],
    [0.0123, 4.99, '预计 $0.0123 · 余额 $4.99'],
    [1.5, 20, '预计 $1.50 · 余额 $20.00'],
  ])('shows the estimate %s with the balance %s', (estimate, balance, text) => {
    expect(estimateText(estimate, balance)).toBe(text);
  });
});
