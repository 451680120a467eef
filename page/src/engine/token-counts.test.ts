import { describe, expect, it } from 'vitest';
import { hollow } from './skeleton';
import { charCountText, hollowStatText, inputCounts, transferToast, writerChars } from './token-counts';

describe('input counts', () => {
  it.each([
    {
      name: 'under the limit',
      answer: { counts: [1200, 0, 35], prompt_tokens: 1300, limit: 32000 },
      shown: { inputs: ['1200 tok', '', '35 tok'], total: '合计 1,300 / 32,000 tok', over: false },
    },
    {
      name: 'over the limit',
      answer: { counts: [40000, 1, 2], prompt_tokens: 40100, limit: 32000 },
      shown: {
        inputs: ['40000 tok', '1 tok', '2 tok'],
        total: '合计 40,100 / 32,000 tok（超出上限，服务端会拒绝）',
        over: true,
      },
    },
    {
      name: 'no prompt total',
      answer: { counts: [1, 2, 3], limit: 10 },
      shown: { inputs: ['1 tok', '2 tok', '3 tok'], total: '', over: false },
    },
  ])('shows an answer $name', ({ answer, shown }) => {
    expect(inputCounts(answer)).toEqual(shown);
  });

  it.each([null, {}, { prompt_tokens: 3, limit: 2 }])('changes nothing for %j', (answer) => {
    expect(inputCounts(answer)).toBeNull();
  });
});

describe('hollowing texts', () => {
  it.each([
    ['with a title', '第一章 雨\n甲\n乙\n丙\n丁\n戊', '保留 2 / 5 段（含章节名）', '已填进骨架框：保留 2 段，3 段变【】'],
    ['without a title', '甲\n乙', '保留 1 / 2 段', '已填进骨架框：保留 1 段，1 段变【】'],
  ])('%s', (_name, chapter, stat, toast) => {
    const result = hollow(chapter);
    expect(hollowStatText(result)).toBe(stat);
    expect(transferToast(result)).toBe(toast);
  });
});

describe('the writer’s count of an input', () => {
  it.each([
    ['an empty text', '', 0, ''],
    ['white space only, ideographic spaces and line ends included', '\u3000\u3000\n \t\r\n', 0, ''],
    ['indented Chinese lines, without their indents and line ends', '\u3000\u3000他说。\n\u3000\u3000好！\n', 5, '5 字'],
    ['a character outside the basic plane once', '𠀀𪚥字', 3, '3 字'],
    ['Latin letters and digits one each', 'AI 2026', 6, '6 字'],
    ['thousands grouped', '字'.repeat(12345), 12345, '12,345 字'],
  ])('%s', (_name, text, count, shown) => {
    expect(writerChars(text)).toBe(count);
    expect(charCountText(writerChars(text))).toBe(shown);
  });
});
