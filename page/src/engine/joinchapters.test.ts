import { describe, expect, it } from 'vitest';
import { joinChapters } from './joinchapters';

const IS = '\u3000';
const skel = (title: string) => `${title}\n${IS}${IS}开头。\n${IS}${IS}【】`;

describe('joining results into one text', () => {
  it.each([
    [
      'outputs that kept their titles, in the chosen order',
      [
        { text: '# 第二章\n乙', skel: skel('# 第二章') },
        { text: '# 第一章\n甲', skel: skel('# 第一章') },
      ],
      '# 第二章\n乙\n\n# 第一章\n甲',
    ],
    [
      'an output that lost its title gets it back',
      [{ text: '\n\n甲\n甲甲\n', skel: skel('# 第一章') }],
      '# 第一章\n甲\n甲甲',
    ],
    [
      'a title written without its mark counts as kept',
      [{ text: '第一章：\n甲', skel: skel('# 第一章:') }],
      '第一章：\n甲',
    ],
    [
      'a result without a skeleton is joined as it is',
      [
        { text: '甲', skel: '' },
        { text: '乙', skel: `${IS}${IS}开头。` },
      ],
      '甲\n\n乙',
    ],
    [
      'empty results leave no blank chapters',
      [
        { text: ' ', skel: '' },
        { text: '乙', skel: '' },
      ],
      '乙',
    ],
  ])('%s', (_name, parts, expected) => {
    expect(joinChapters(parts)).toBe(expected);
  });
});
