import { describe, expect, it } from 'vitest';
import { hollow } from './skeleton';
import { hollowStatText, inputCounts, transferToast } from './token-counts';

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
