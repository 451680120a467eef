import { describe, expect, it } from 'vitest';
import { similarity } from './chardiff';
import { selfTest } from './selftest';
import { hollow } from './skeleton';

const IS = '\u3000';
const WORDS = '天地玄黄宇宙洪荒日月盈昃辰宿列张';
const body = (i: number) => `${IS}${IS}第${i}段：${WORDS.slice(i % 4, (i % 4) + 8)}。`;
const chapter = ['第一章 风起', ...Array.from({ length: 9 }, (_, i) => body(i))].join('\n');

describe('character similarity', () => {
  it.each([
    ['equal texts', '他走了。', '他走了。', 1],
    ['nothing shared', '甲乙', '丙丁', 0],
    ['two empty texts', '', '', 1],
    ['one empty text', '甲乙', '', 0],
    ['half of a two-character text kept', '甲乙', '甲丙', 0.5],
    ['a dropped character', '甲乙丙丁', '甲丙丁', 6 / 7],
    ['swapped halves keep the longer half', '甲乙丙丁', '丙丁甲乙', 0.5],
  ])('%s', (_name, a, b, expected) => {
    expect(similarity(a, b)).toBeCloseTo(expected, 10);
  });
});

describe('the self-test of a hollowed chapter', () => {
  const hollowed = hollow(chapter);
  const kept = (i: number) => body(i);

  it('scores a run that wrote the author’s lines back as 1 in every gap', () => {
    const authors = hollowed.rows.slice(1).map((row) => row.src);
    const output = ['# 第一章 风起', ...authors].join('\n');
    const report = selfTest(hollowed, output)!;
    expect(report.gaps.map((gap) => gap.similarity)).toEqual([1, 1]);
    expect(report.overall).toBe(1);
    expect(report.gaps[0]!.author).toEqual([body(1), body(2), body(3)]);
  });

  it('scores each gap apart and weighs the overall figure by length', () => {
    const output = [
      '# 第一章 风起',
      kept(0),
      body(1),
      body(2),
      body(3),
      kept(4),
      '完全另写的一行，和原文没有相同的字',
      kept(8),
    ].join('\n');
    const report = selfTest(hollowed, output)!;
    const [first, second] = report.gaps;
    expect(first!.similarity).toBe(1);
    expect(second!.similarity).toBeLessThan(0.2);
    expect(report.overall).toBeGreaterThan(second!.similarity);
    expect(report.overall).toBeLessThan(1);
  });

  it('counts a gap the model left empty as 0', () => {
    const output = ['# 第一章 风起', kept(0), kept(4), 'x', kept(8)].join('\n');
    expect(selfTest(hollowed, output)!.gaps[0]!.similarity).toBe(0);
  });

  it('has no gap to score in a chapter too short to hollow', () => {
    expect(selfTest(hollow(body(0)), body(0))).toBeNull();
  });
});
