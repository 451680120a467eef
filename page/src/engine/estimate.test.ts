import { describe, expect, it } from 'vitest';
import { estimateCost, type HistoryEntry } from './estimate';

// The local service's prices: 1 USD per million prompt tokens, 4 per million completion tokens.
const price = (prompt: number, completion: number) => (prompt + 4 * completion) / 1e6;
const run = (prompt: number, completion: number, extra: Partial<HistoryEntry> = {}) => ({
  prompt_tokens: prompt,
  completion_tokens: completion,
  cost_usd: price(prompt, completion),
  finish: 'stop',
  ...extra,
});

describe('the cost estimate of the next run', () => {
  it.each([
    ['no history', []],
    ['only runs without tokens or cost', [{ prompt_tokens: 0, completion_tokens: 0, cost_usd: 0 }]],
    ['only malformed entries', [{ prompt_tokens: '1000', cost_usd: null }]],
  ])('gives none with %s', (_name, history) => {
    expect(estimateCost({ promptTokens: 3000, slots: 30, history })).toBeNull();
  });

  it('repeats the one earlier run of the same inputs exactly', () => {
    const estimate = estimateCost({
      promptTokens: 3000,
      slots: 30,
      history: [run(3000, 1500, { slots: 30 })],
    });
    expect(estimate?.completionTokens).toBe(1500);
    expect(estimate?.costUsd).toBeCloseTo(price(3000, 1500), 12);
  });

  it('scales the completion with the slots of the next skeleton', () => {
    const estimate = estimateCost({
      promptTokens: 3000,
      slots: 60,
      history: [run(3000, 1500, { slots: 30 })],
    });
    expect(estimate?.completionTokens).toBe(3000);
  });

  it.each([
    ['a stopped run', run(3000, 90, { slots: 30, finish: 'client_abort' })],
    ['a run cut at the limit', run(3000, 8192, { slots: 30, finish: 'length' })],
  ])('leaves %s out of the tokens per slot', (_name, odd) => {
    const estimate = estimateCost({
      promptTokens: 3000,
      slots: 30,
      history: [odd, run(3000, 1500, { slots: 30 }), run(3000, 1500, { slots: 30 })],
    });
    expect(estimate?.completionTokens).toBe(1500);
  });

  it('is not moved by one outlier among several runs', () => {
    const history = [
      run(3000, 1500, { slots: 30 }),
      run(3100, 1560, { slots: 31 }),
      run(2900, 1450, { slots: 29 }),
      { ...run(3000, 1500, { slots: 30 }), cost_usd: 5 },
      run(3000, 15000, { slots: 30 }),
    ];
    const estimate = estimateCost({ promptTokens: 3000, slots: 30, history })!;
    expect(estimate.completionTokens).toBe(1500);
    expect(Math.abs(estimate.costUsd - price(3000, 1500)) / price(3000, 1500)).toBeLessThan(0.1);
  });

  it('takes the completion from its share of the prompt when no run has known slots', () => {
    const estimate = estimateCost({ promptTokens: 4000, slots: 30, history: [run(2000, 1000)] });
    expect(estimate?.completionTokens).toBe(2000);
  });

  it('gives none without a prompt count', () => {
    expect(estimateCost({ promptTokens: 0, slots: 30, history: [run(1, 1)] })).toBeNull();
  });
});
