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

  it('keeps a title copied by one run and not the other out of the gaps', () => {
    const skel = join('# 第三章', anchor(0), SLOT, anchor(1), SLOT);
    const a = join('# 第三章', anchor(0), 'a1', 'a1x', anchor(1), 'a2');
    const b = join(anchor(0), 'b1', 'b1x', anchor(1), 'b2', 'b2x');
    const pairing = pairRuns(skel, a, b);
    expect(pairing.gaps.map((gap) => [gap.a, gap.b])).toEqual([
      [['a1', 'a1x'], ['b1', 'b1x']],
      [['a2'], ['b2', 'b2x']],
    ]);
    expect(mergeRuns(pairing, ['b', 'b'])).toBe(
      join('# 第三章', anchor(0), 'b1', 'b1x', anchor(1), 'b2', 'b2x'),
    );
  });

  it('marks the gaps where both runs wrote the same lines', () => {
    const runB = join(anchor(0), 'a1', 'a2', anchor(1), 'b3', anchor(2), '  a5', 'a6');
    expect(pairRuns(skeleton, runA, runB).gaps.map((gap) => gap.same)).toEqual([true, false, true]);
  });
});

describe('a run that stopped early', () => {
  // A title and eight anchors, each followed by three slots; the full run copies every line by
  // position, the stopped one copied four anchors and stopped in the fourth gap.
  const eight = [0, 1, 2, 3, 4, 5, 6, 7];
  const title = '# 第九章 雨夜';
  const skel = join(title, ...eight.flatMap((i) => [anchor(i), SLOT, SLOT, SLOT]));
  const full = join(title, ...eight.flatMap((i) => [anchor(i), `a${i}x`, `a${i}y`, `a${i}z`]));
  const stopped = join(
    title,
    ...[0, 1, 2].flatMap((i) => [anchor(i), `b${i}x`, `b${i}y`, `b${i}z`]),
    anchor(3),
    'b3x',
  );
  const pairing = pairRuns(skel, full, stopped, { a: false, b: true });

  it('shows every gap of the skeleton, the ones it never reached as not written', () => {
    expect(pairing.gaps.map((gap) => [gap.from, gap.a.length, gap.b.length, gap.bWritten])).toEqual(
      eight.map((i) => [i, 3, i < 3 ? 3 : i === 3 ? 1 : 0, i <= 3]),
    );
    expect(pairing.gaps.map((gap) => gap.bChoosable)).toEqual(eight.map((i) => i <= 3));
    expect(pairing.gaps.map((gap) => gap.bStopped)).toEqual(eight.map((i) => i === 3));
  });

  it.each([
    ['B for the first and the fourth gap', ['b', 'a', 'a', 'b']],
    ['B chosen where it wrote nothing', ['b', 'a', 'a', 'b', 'b', 'b', 'b', 'b']],
  ] as const)('merges every anchor once and the title once: %s', (_name, choices) => {
    const merged = mergeRuns(pairing, choices);
    const expected = join(
      title,
      anchor(0),
      'b0x',
      'b0y',
      'b0z',
      ...[1, 2].flatMap((i) => [anchor(i), `a${i}x`, `a${i}y`, `a${i}z`]),
      anchor(3),
      'b3x',
      ...[4, 5, 6, 7].flatMap((i) => [anchor(i), `a${i}x`, `a${i}y`, `a${i}z`]),
    );
    expect(merged).toBe(expected);
  });

  it('is taken as one that left anchors out when it is not marked as stopped', () => {
    const unmarked = pairRuns(skel, full, stopped);
    expect(unmarked.gaps.length).toBe(4);
    expect(unmarked.gaps.at(-1)?.bChoosable).toBe(false);
    expect(mergeRuns(unmarked, ['b', 'b', 'b', 'b'])).toBe(
      join(title, ...[0, 1, 2].flatMap((i) => [anchor(i), `b${i}x`, `b${i}y`, `b${i}z`]),
        ...[3, 4, 5, 6, 7].flatMap((i) => [anchor(i), `a${i}x`, `a${i}y`, `a${i}z`])),
    );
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

  it('never takes the joined gap around an anchor B left out from B, which would lose it', () => {
    const b = join(anchor(0), 'b1', 'b2', 'b3', anchor(2), 'b5');
    const pairing = pairRuns(skeleton, runA, b);
    expect(pairing.gaps[0]?.bChoosable).toBe(false);
    expect(mergeRuns(pairing, ['b', 'b'])).toBe(
      join(anchor(0), 'a1', 'a2', anchor(1), 'a3', 'a4', anchor(2), 'b5'),
    );
  });

  it('takes the joined gap around an anchor A left out from B, which kept it', () => {
    const a = join(anchor(0), 'a1', 'a2', 'a3', anchor(2), 'a5');
    const b = join(anchor(0), 'b1', anchor(1), 'b3', anchor(2), 'b5', 'b6');
    const pairing = pairRuns(skeleton, a, b);
    expect(pairing.gaps.map((gap) => [gap.aChoosable, gap.bChoosable])).toEqual([
      [false, true],
      [true, true],
    ]);
    expect(mergeRuns(pairing, [])).toBe(join(anchor(0), 'b1', anchor(1), 'b3', anchor(2), 'a5'));
  });
});
