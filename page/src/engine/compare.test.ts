import { describe, expect, it } from 'vitest';
import { mergeRuns, pairRuns } from './compare';
import { anchor, join, SLOT } from './testing/chapter';

// Three anchors, two slots after each.
const skeleton = join(anchor(0), SLOT, SLOT, anchor(1), SLOT, SLOT, anchor(2), SLOT, SLOT);
const runA = join(anchor(0), 'a1', 'a2', anchor(1), 'a3', 'a4', anchor(2), 'a5', 'a6');

describe('pairing two runs gap by gap', () => {
  it.each([
    [
      'the same shape',
      join(anchor(0), 'b1', 'b2', anchor(1), 'b3', 'b4', anchor(2), 'b5', 'b6'),
      [
        [['a1', 'a2'], ['b1', 'b2']],
        [['a3', 'a4'], ['b3', 'b4']],
        [['a5', 'a6'], ['b5', 'b6']],
      ],
    ],
    [
      'B dropped a line and added two',
      join(anchor(0), 'b1', anchor(1), 'b3', 'b4', 'b4x', 'b4y', anchor(2), 'b5', 'b6'),
      [
        [['a1', 'a2'], ['b1']],
        [['a3', 'a4'], ['b3', 'b4', 'b4x', 'b4y']],
        [['a5', 'a6'], ['b5', 'b6']],
      ],
    ],
    [
      'B left out the middle anchor, which joins two gaps',
      join(anchor(0), 'b1', 'b2', 'b3', 'b4', anchor(2), 'b5'),
      [
        [['a1', 'a2', anchor(1), 'a3', 'a4'], ['b1', 'b2', 'b3', 'b4']],
        [['a5', 'a6'], ['b5']],
      ],
    ],
    [
      'B wrote nothing in the last gap',
      join(anchor(0), 'b1', 'b2', anchor(1), 'b3', 'b4', anchor(2)),
      [
        [['a1', 'a2'], ['b1', 'b2']],
        [['a3', 'a4'], ['b3', 'b4']],
        [['a5', 'a6'], []],
      ],
    ],
  ])('pairs the gaps when %s', (_name, runB, expected) => {
    const pairing = pairRuns(skeleton, runA, runB);
    expect(pairing.gaps.map((gap) => [gap.a, gap.b])).toEqual(expected);
  });

  it('counts each side of a gap and keeps its skeleton lines', () => {
    const runB = join(anchor(0), '一二三', anchor(1), 'b3', 'b4', anchor(2), 'b5', 'b6');
    const gap = pairRuns(skeleton, runA, runB).gaps[0]!;
    expect([gap.aChars, gap.bChars]).toEqual([4, 3]);
    expect(gap.skeleton).toEqual([SLOT, SLOT]);
  });

  it('pairs a title copied by one run and not the other in the gap before the first anchor', () => {
    const skel = join('# 第三章', anchor(0), SLOT, anchor(1), SLOT);
    const a = join('# 第三章', anchor(0), 'a1', 'a1x', anchor(1), 'a2');
    const b = join(anchor(0), 'b1', 'b1x', anchor(1), 'b2', 'b2x');
    const pairing = pairRuns(skel, a, b);
    expect(pairing.gaps.map((gap) => [gap.a, gap.b])).toEqual([
      [['# 第三章'], []],
      [['a1', 'a1x'], ['b1', 'b1x']],
      [['a2'], ['b2', 'b2x']],
    ]);
  });
});

describe('merging the chosen gaps', () => {
  // Not nine lines: an output of the skeleton's line count is taken by position.
  const runB = join(anchor(0), 'b1', anchor(1), 'b3', 'b4', 'b4x', anchor(2), 'b5', 'b6', 'b6x');

  it.each([
    ['no choice keeps run A', [], runA],
    [
      'B for the middle gap',
      [undefined, 'b'],
      join(anchor(0), 'a1', 'a2', anchor(1), 'b3', 'b4', 'b4x', anchor(2), 'a5', 'a6'),
    ],
    [
      'B for the first and the last gap',
      ['b', 'a', 'b'],
      join(anchor(0), 'b1', anchor(1), 'a3', 'a4', anchor(2), 'b5', 'b6', 'b6x'),
    ],
    ['B everywhere gives B', ['b', 'b', 'b'], runB],
  ] as const)('%s', (_name, choices, expected) => {
    expect(mergeRuns(pairRuns(skeleton, runA, runB), choices)).toBe(expected);
  });

  it('puts B lines into a gap that A left empty, after the anchor that opens it', () => {
    const a = join(anchor(0), 'a1', 'a2', anchor(1), anchor(2), 'a5');
    const merged = mergeRuns(pairRuns(skeleton, a, runB), [undefined, 'b']);
    expect(merged).toBe(
      join(anchor(0), 'a1', 'a2', anchor(1), 'b3', 'b4', 'b4x', anchor(2), 'a5'),
    );
  });

  it('takes the joined gap around an anchor B left out whole from B', () => {
    const b = join(anchor(0), 'b1', 'b2', 'b3', anchor(2), 'b5');
    expect(mergeRuns(pairRuns(skeleton, runA, b), ['b'])).toBe(
      join(anchor(0), 'b1', 'b2', 'b3', anchor(2), 'a5', 'a6'),
    );
  });
});
