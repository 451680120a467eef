import { describe, expect, it } from 'vitest';
import { continueRerun, gapRerun, spliceRerun } from './rerun';
import { anchor, join, SLOT } from './testing/chapter';

const skeleton = join(anchor(0), SLOT, SLOT, anchor(1), SLOT, SLOT, anchor(2), SLOT, SLOT);
const output = join(anchor(0), 'm1', 'm2', anchor(1), 'm3', 'm4', 'm4x', anchor(2), 'm5', 'm6');

describe('the skeleton of a one-gap rerun', () => {
  it.each([
    ['the first gap', 0, [SLOT, SLOT, anchor(1), 'm3', 'm4', 'm4x', anchor(2), 'm5', 'm6']],
    [
      'the middle gap and its added line',
      1,
      ['m1', 'm2', anchor(1), SLOT, SLOT, anchor(2), 'm5', 'm6'],
    ],
    ['the last gap', 2, ['m1', 'm2', anchor(1), 'm3', 'm4', 'm4x', anchor(2), SLOT, SLOT]],
  ])('writes again %s', (_name, gap, expected) => {
    expect(gapRerun(skeleton, output, gap)?.skel).toBe(join(anchor(0), ...expected));
  });

  it('gives back the anchor the model left out beside the gap, between its slots', () => {
    const dropped = join(anchor(0), 'm1', 'm2', 'm3', 'm4', anchor(2), 'm5', 'm6');
    expect(gapRerun(skeleton, dropped, 0)?.skel).toBe(
      join(anchor(0), SLOT, SLOT, anchor(1), SLOT, SLOT, anchor(2), 'm5', 'm6'),
    );
  });

  it('numbers gaps by position as the view does, past a title line', () => {
    const skel = join('# 第一章', anchor(0), SLOT, anchor(1), SLOT);
    const out = join('# 第一章', anchor(0), 'm1', anchor(1), 'm2');
    const expected = join('# 第一章', anchor(0), SLOT, anchor(1), 'm2');
    expect(gapRerun(skel, out, 0)?.skel).toBe(expected);
    expect(gapRerun(skel, out, 2)).toBeNull();
  });

  it.each([
    ['in a gap', join(anchor(0), 'm1', 'm2', anchor(1), 'm3', 'm4半'), 'rest'],
    ['right after an anchor', join(anchor(0), 'm1', 'm2', anchor(1)), 'rest'],
    ['before the first anchor', '甲在', 'whole'],
  ])('continues a run cut %s from its last copied anchor', (_name, cut, sends) => {
    const rest = join(anchor(0), 'm1', 'm2', anchor(1), SLOT, SLOT, anchor(2), SLOT, SLOT);
    const expected = sends === 'rest' ? rest : skeleton;
    expect(continueRerun(skeleton, cut).skel).toBe(expected);
  });
});

describe('splicing the rerun into the earlier output', () => {
  it('replaces only the gap that was written again', () => {
    const plan = gapRerun(skeleton, output, 1)!;
    const rerun = join(anchor(0), 'm1', 'm2', anchor(1), 'n3', 'n4', anchor(2), 'm5', 'm6');
    expect(spliceRerun(plan, rerun)).toBe(
      join(anchor(0), 'm1', 'm2', anchor(1), 'n3', 'n4', anchor(2), 'm5', 'm6'),
    );
  });

  it('keeps the earlier lines even where the rerun changed them outside the gap', () => {
    const plan = gapRerun(skeleton, output, 0)!;
    const rerun = join(anchor(0), 'n1', 'n2', 'n2x', anchor(1), 'm3', 'CHANGED', anchor(2), 'm5');
    expect(spliceRerun(plan, rerun)).toBe(
      join(anchor(0), 'n1', 'n2', 'n2x', anchor(1), 'm3', 'm4', 'm4x', anchor(2), 'm5', 'm6'),
    );
  });

  it('continues a cut run with what the rerun wrote after the last anchor', () => {
    const cut = join(anchor(0), 'm1', 'm2', anchor(1), 'm3', 'm4半');
    const plan = continueRerun(skeleton, cut);
    const rerun = join(anchor(0), 'm1', 'm2', anchor(1), 'n3', 'n4', anchor(2), 'n5', 'n6');
    expect(spliceRerun(plan, rerun)).toBe(
      join(anchor(0), 'm1', 'm2', anchor(1), 'n3', 'n4', anchor(2), 'n5', 'n6'),
    );
  });

  it('cannot splice when the rerun lost the anchor that closes the gap', () => {
    const plan = gapRerun(skeleton, output, 0)!;
    const rerun = join(anchor(0), 'n1', 'n2', 'm3', 'm4', 'm4x', anchor(2), 'm5', 'm6');
    expect(spliceRerun(plan, rerun)).toBeNull();
  });
});
