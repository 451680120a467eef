// Reading parsed JSON of unknown shape: an object's members, and a text that may be missing.

// A JSON object (not null, not an array).
export function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

// The value when it is a string, else the empty text.
export function textOrEmpty(value: unknown): string {
  return typeof value === 'string' ? value : '';
}
