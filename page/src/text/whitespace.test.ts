import { describe, expect, it } from 'vitest';
import { hasWhiteSpace, isBlank, removeWhiteSpace, trimWhiteSpace } from './whitespace';

describe('white space', () => {
  it.each([
    ['tab', '\t'],
    ['vertical tab', '\v'],
    ['form feed', '\f'],
    ['space', ' '],
    ['no-break space', '\u00a0'],
    ['zero-width no-break space', '\ufeff'],
    ['ogham space mark', '\u1680'],
    ['en quad', '\u2000'],
    ['hair space', '\u200a'],
    ['narrow no-break space', '\u202f'],
    ['medium mathematical space', '\u205f'],
    ['ideographic space', '\u3000'],
    ['line feed', '\n'],
    ['carriage return', '\r'],
    ['line separator', '\u2028'],
    ['paragraph separator', '\u2029'],
  ])('counts the %s', (_name, ch) => {
    expect(trimWhiteSpace(`${ch}a${ch}`)).toBe('a');
    expect(isBlank(ch)).toBe(true);
    expect(hasWhiteSpace(`a${ch}b`)).toBe(true);
    expect(removeWhiteSpace(`a${ch}b${ch}${ch}c`)).toBe('abc');
  });

  it.each([
    ['next line', '\u0085'],
    ['zero-width space', '\u200b'],
    ['mongolian vowel separator', '\u180e'],
  ])('does not count the %s', (_name, ch) => {
    expect(trimWhiteSpace(`${ch}a${ch}`)).toBe(`${ch}a${ch}`);
    expect(isBlank(ch)).toBe(false);
    expect(hasWhiteSpace(ch)).toBe(false);
  });

  it('agrees with the built-in trim on a mixed text', () => {
    const text = ' \u3000\t 甲 乙\u00a0\r\n';
    expect(trimWhiteSpace(text)).toBe(text.trim());
    expect(isBlank('')).toBe(true);
  });
});
