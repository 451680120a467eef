import { describe, expect, it } from 'vitest';
import { align } from './align';
import { mapAnchors, outputGaps, readOutputLines } from './anchors';
import { anchor, join, SLOT } from './testing/chapter';

const skeleton = join('# 第一章', anchor(0), SLOT, SLOT, anchor(1), SLOT, anchor(2), SLOT, SLOT);

describe('the gaps of one output', () => {
  it.each([
    ['by position', join('# 第一章', anchor(0), 'a', 'b', anchor(1), 'c', anchor(2), 'd', 'e')],
    ['by anchors, with a copied title', join('# 第一章', anchor(0), 'a', anchor(1), 'c', anchor(2))],
    ['by anchors, one left out', join(anchor(0), 'a', 'b', 'c', anchor(2), 'd', 'e', 'f')],
    ['by anchors, lines added', join(anchor(0), 'a', 'b', 'b2', 'b3', anchor(1), anchor(2), 'd')],
    ['with blank lines', join('', anchor(0), '', 'a', '', anchor(1), 'c', '', anchor(2), 'd')],
  ])('are the runs of the alignment %s', (_name, output) => {
    const gaps = outputGaps(mapAnchors(skeleton, output));
    const lengths = gaps.map((gap) => (gap.lines[0] as number[]).length);
    expect(lengths).toEqual(align(skeleton, output).runs);
  });

  it('keeps each line’s offset in the text past blank lines', () => {
    expect(readOutputLines('\n甲\n \n乙')).toEqual([
      { text: '甲', offset: 1 },
      { text: '乙', offset: 5 },
    ]);
  });
});
