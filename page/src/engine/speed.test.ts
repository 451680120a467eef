import { describe, expect, it } from 'vitest';
import { createSpeedMeter } from './speed';

describe('run speed from a fake clock', () => {
  it.each([
    ['before any text', [], null, null, null],
    ['after one frame', [[1200, 40]], 1200, null, null],
    ['after frames over two seconds', [[1200, 40], [2200, 540], [3200, 1040]], 1200, 520, null],
    ['with tokens reported', [[500, 10], [1500, 510]], 500, 510, 300],
  ] as const)('%s', (_name, frames, firstText, charsPerSecond, tokensPerSecond) => {
    const meter = createSpeedMeter(0);
    for (const [at, chars] of frames) meter.text(at, chars);
    if (tokensPerSecond !== null) meter.tokens(300);
    expect(meter.figures()).toEqual({
      firstTextMs: firstText,
      charsPerSecond,
      tokensPerSecond,
    });
  });

  it('counts from the run start, not from the epoch', () => {
    const meter = createSpeedMeter(1_700_000_000_000);
    meter.text(1_700_000_000_850, 5);
    expect(meter.figures().firstTextMs).toBe(850);
  });

  it.each([['text', '12'], ['negative', -1], ['not finite', Number.NaN]])(
    'ignores a token count that is %s',
    (_name, count) => {
      const meter = createSpeedMeter(0);
      meter.text(0, 1);
      meter.text(1000, 100);
      meter.tokens(count);
      expect(meter.figures().tokensPerSecond).toBeNull();
    },
  );
});
