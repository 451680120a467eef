import { describe, expect, it } from 'vitest';
import { alignment, align } from './align';
import { anchorMap, outputGaps, outputLine, outputOffset } from './anchors';
import { pairMaps } from './compare';
import { fidelityOf } from './fidelity';
import { gapRerunOf } from './rerun';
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
    const gaps = outputGaps(anchorMap(skeleton, output));
    const lengths = gaps.map((gap) => (gap.lines[0] as number[]).length);
    expect(lengths).toEqual(align(skeleton, output).runs);
  });

  it('keeps each line’s offset in the text past blank lines', () => {
    const map = anchorMap(skeleton, '\n甲\n \n乙');
    expect([0, 1].map((i) => ({ text: outputLine(map, i), offset: outputOffset(map, i) }))).toEqual([
      { text: '甲', offset: 1 },
      { text: '乙', offset: 5 },
    ]);
  });
});

describe('every view of one output', () => {
  // Five anchors, the first after a title, three slots after each.
  const five = join('# 第一章', ...[0, 1, 2, 3, 4].flatMap((i) => [anchor(i), SLOT, SLOT, SLOT]));
  const written = (i: number) => [`m${i}a`, `m${i}b`];
  const reworded = (i: number) => `${anchor(i).slice(0, 3)}换了说法，整句都和原文不一样了。`;

  it.each([
    ['all anchors copied', [0, 1, 2, 3, 4].flatMap((i) => [anchor(i), ...written(i)]), true],
    [
      'one of five copied',
      [anchor(0), ...[0, 1, 2, 3, 4].flatMap(written)],
      false,
    ],
    ['reworded anchors', [0, 1, 2, 3, 4].flatMap((i) => [reworded(i), ...written(i)]), false],
    [
      'a dropped title',
      [0, 1, 2, 3, 4].flatMap((i) => [anchor(i), `m${i}a`, `m${i}b`, `m${i}c`]),
      true,
    ],
    [
      'extra model lines',
      ['# 第一章', ...[0, 1, 2, 3, 4].flatMap((i) => [anchor(i), ...written(i), `x${i}`, `y${i}`])],
      true,
    ],
    [
      'equal line counts',
      ['# 第一章', ...[0, 1, 2, 3, 4].flatMap((i) => [anchor(i), `m${i}a`, `m${i}b`, `m${i}c`])],
      true,
    ],
  ])('agrees on whether it aligns and on its gaps: %s', (_name, lines, aligns) => {
    const map = anchorMap(five, join(...lines));
    const view = alignment(map);
    const gaps = outputGaps(map);
    expect(view.text !== null).toBe(aligns);
    expect(map.usable).toBe(aligns);
    expect(gaps.map((gap) => (gap.lines[0] as number[]).length)).toEqual(view.runs ?? []);
    expect(fidelityOf(map) !== null).toBe(aligns);
    expect(gapRerunOf(map, 0) !== null).toBe(aligns);
    expect(gapRerunOf(map, gaps.length)).toBeNull();
    // Compared with itself, an output that aligns is cut where its gaps are (a copied title is
    // the title, not a gap); one that does not is one stretch.
    const pairs = pairMaps(map, map).gaps.filter((pair) => pair.a.length > 0);
    const modelGaps = gaps.filter((gap) =>
      (gap.lines[0] as number[]).some((i) => !outputLine(map, i).startsWith('#')),
    );
    expect(pairs.length).toBe(aligns ? modelGaps.length : 1);
  });
});
