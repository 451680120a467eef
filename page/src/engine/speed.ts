// How fast a run is going: the wait for its first text, and characters (and, once the service
// reports them, tokens) per second from that first text on. Fed with the clock's readings, so it
// reads the same under a fake clock.

export interface SpeedFigures {
  // Milliseconds from the start to the first text; null before any text.
  firstTextMs: number | null;
  charsPerSecond: number | null;
  tokensPerSecond: number | null;
}

export interface SpeedMeter {
  // A text frame arrived at `now` and the output holds `chars` code units.
  text(now: number, chars: number): void;
  // The completion tokens the service reported for the run.
  tokens(count: unknown): void;
  figures(): SpeedFigures;
}

// Rates over less time than this are noise (two frames of one read).
const MIN_RATE_SPAN_MS = 200;

export function createSpeedMeter(startedAt: number): SpeedMeter {
  let firstAt: number | null = null;
  let lastAt = startedAt;
  let chars = 0;
  let tokens: number | null = null;

  const perSecond = (amount: number | null): number | null => {
    if (firstAt === null || amount === null) return null;
    const span = lastAt - firstAt;
    return span < MIN_RATE_SPAN_MS ? null : (amount * 1000) / span;
  };

  return {
    text(now, count) {
      if (firstAt === null) firstAt = now;
      lastAt = Math.max(lastAt, now);
      chars = count;
    },
    tokens(count) {
      tokens = typeof count === 'number' && Number.isFinite(count) && count >= 0 ? count : null;
    },
    figures: () => ({
      firstTextMs: firstAt === null ? null : Math.max(0, firstAt - startedAt),
      charsPerSecond: perSecond(chars),
      tokensPerSecond: perSecond(tokens),
    }),
  };
}
