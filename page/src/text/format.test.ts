import { describe, expect, it } from 'vitest';
import { dollars, grouped, keyAbbrev, numberOrZero } from './format';

describe('formatting helpers', () => {
  it.each([
    ['a number', 3.5, 3.5],
    ['numeric text', '12', 12],
    ['text', 'abc', 0],
    ['null', null, 0],
    ['infinity', Infinity, 0],
  ])('reads %s as a number or zero', (_name, input, output) => {
    expect(numberOrZero(input)).toBe(output);
  });

  it.each([
    [0, '0'],
    [999, '999'],
    [1234, '1,234'],
    [1234567.6, '1,234,568'],
    [-1234, '-1,234'],
  ])('groups %s as %s', (input, output) => {
    expect(grouped(input)).toBe(output);
  });

  it.each([
    [1.5, '$1.50'],
    [0.005, '$0.01'],
    ['x', '$0.00'],
  ])('shows %s dollars as %s', (input, output) => {
    expect(dollars(input)).toBe(output);
  });

  it.each([
    ['', '—'],
    ['qm-12345', 'qm-12345…'],
    ['qm-123456789', 'qm-12345…'],
  ])('abbreviates the key %j', (input, output) => {
    expect(keyAbbrev(input)).toBe(output);
  });
});
