import { describe, expect, it } from 'vitest';
import { estimateCost, withKnownSlots, type HistoryEntry } from './estimate';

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

  // Beside one complete run, a partial one would move the median of two.
  it.each([
    ['a stopped run', run(3000, 90, { slots: 30, finish: 'client_abort' })],
    ['a run cut at the limit', run(3000, 8192, { slots: 30, finish: 'length' })],
    ['a run that failed', run(3000, 300, { slots: 30, finish: 'error' })],
  ])('leaves %s out of the tokens per slot', (_name, odd) => {
    const estimate = estimateCost({
      promptTokens: 3000,
      slots: 30,
      history: [odd, run(3000, 1500, { slots: 30 })],
    });
    expect(estimate?.completionTokens).toBe(1500);
  });

  it.each([
    ['a stopped run', run(2000, 90, { finish: 'client_abort' })],
    ['a run cut at the limit', run(2000, 8192, { finish: 'length' })],
  ])('leaves %s out of the share of the prompt', (_name, odd) => {
    const estimate = estimateCost({ promptTokens: 4000, slots: 30, history: [odd, run(2000, 1000)] });
    expect(estimate?.completionTokens).toBe(2000);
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

describe('the slots of history entries the page ran itself', () => {
  const known = [
    { prompt_tokens: 3000, completion_tokens: 1500, slots: 30 },
    { prompt_tokens: 900, completion_tokens: 120, slots: 4 },
  ];

  it.each([
    ['both counts match', { prompt_tokens: 900, completion_tokens: 120 }, 4],
    ['only the prompt matches', { prompt_tokens: 3000, completion_tokens: 1499 }, undefined],
    ['only the completion matches', { prompt_tokens: 2999, completion_tokens: 1500 }, undefined],
    ['the counts are texts', { prompt_tokens: '900', completion_tokens: '120' }, undefined],
  ])('when %s', (_name, entry, slots) => {
    const [marked] = withKnownSlots([{ ...entry, cost_usd: 0.01, finish: 'stop' }], known);
    expect(marked).toEqual({ ...entry, cost_usd: 0.01, finish: 'stop', ...(slots ? { slots } : {}) });
  });

  it('keeps the order and the entries, and leaves the history as it was', () => {
    const history: HistoryEntry[] = [run(1, 1), run(3000, 1500), run(900, 120)];
    const before = structuredClone(history);
    const marked = withKnownSlots(history, known);
    expect(marked.map((entry) => entry.slots)).toEqual([undefined, 30, 4]);
    expect(marked[0]).toBe(history[0]);
    expect(history).toEqual(before);
  });

  it('lets the estimate use the slots it found', () => {
    const history = [run(3000, 1500)];
    const estimate = estimateCost({ promptTokens: 3000, slots: 60, history: withKnownSlots(history, known) });
    expect(estimate?.completionTokens).toBe(3000);
  });
});
