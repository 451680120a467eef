// The one reading of the time that the engine and the client take, so tests can set it.
export interface Clock {
  now(): number;
}

export const systemClock: Clock = { now: () => Date.now() };
