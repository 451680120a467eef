import { describe, expect, it } from 'vitest';
import { insertSlots } from './slot-insert';

const IS = '\u3000';
const SLOT = `${IS}${IS}【】\n`;

describe('slot insertion', () => {
  it.each([
    { name: 'an empty skeleton, three lines', text: '', start: 0, end: 0, n: 3, out: SLOT.repeat(3) },
    {
      name: 'the caret after a four-space indent',
      text: '    他说。',
      start: 4,
      end: 4,
      n: 1,
      out: '    \n    【】\n他说。',
    },
    {
      name: 'the caret inside a line, which is split',
      text: `${IS}${IS}前半后半`,
      start: 4,
      end: 4,
      n: 1,
      out: `${IS}${IS}前半\n${IS}${IS}【】\n后半`,
    },
    {
      name: 'the caret at the end of a line',
      text: `${IS}${IS}一行\n下一行`,
      start: 4,
      end: 4,
      n: 3,
      out: `${IS}${IS}一行\n${IS}${IS}【】\n${IS}${IS}【】\n${IS}${IS}【】\n\n下一行`,
    },
    {
      name: 'the caret at a line start, lines go before it',
      text: '甲\n乙',
      start: 2,
      end: 2,
      n: 1,
      out: `甲\n${SLOT}乙`,
    },
    { name: 'a selection, which is replaced', text: '甲XYZ乙', start: 1, end: 4, n: 1, out: `甲\n${SLOT}乙` },
    { name: 'a selection given backwards', text: '甲XYZ乙', start: 4, end: 1, n: 1, out: `甲\n${SLOT}乙` },
    { name: 'no selection known: the end of the text', text: '甲', start: null, end: null, n: 1, out: `甲\n${SLOT}` },
    { name: 'a tab indent', text: '\t甲', start: 1, end: 1, n: 1, out: '\t\n\t【】\n甲' },
  ])('$name', ({ text, start, end, n, out }) => {
    const result = insertSlots(text, start, end, n);
    expect(result.text).toBe(out);
    // The caret stands right after the inserted lines.
    expect(result.text.slice(0, result.caret).endsWith('【】\n')).toBe(true);
    expect(result.text.slice(result.caret)).toBe(text.slice(Math.max(start ?? text.length, end ?? 0)));
  });
});
