import { describe, expect, it } from 'vitest';
import { base64OfBytes } from './desktop';

describe('base64OfBytes', () => {
  it.each([
    ['empty', new Uint8Array([])],
    ['every byte value', Uint8Array.from({ length: 256 }, (_, i) => i)],
    // Longer than one piece, so the pieces must join without a seam.
    ['beyond one piece', Uint8Array.from({ length: 0x8000 * 2 + 7 }, (_, i) => (i * 31) % 256)],
  ])('carries %s byte for byte', (_label, bytes) => {
    const encoded = base64OfBytes(bytes);
    expect(encoded).toBe(Buffer.from(bytes).toString('base64'));
    expect(Uint8Array.from(atob(encoded), (c) => c.charCodeAt(0))).toEqual(bytes);
  });
});
