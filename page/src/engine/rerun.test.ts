import { describe, expect, it } from 'vitest';
import {
  CONTEXT_CHARS,
  continueRerun,
  gapRerun,
  NO_PROGRESS,
  NOTHING_LEFT,
  rewrittenSpan,
  sentInputs,
  spliceRerun,
} from './rerun';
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
});

describe('the rest of a cut chapter', () => {
  const kept = [anchor(0), 'm1', 'm2', anchor(1), 'm3'];
  it.each([
    ['in a gap', join(...kept, 'm4半'), kept, join(SLOT, anchor(2), SLOT, SLOT)],
    [
      'on an anchor, which may be unfinished',
      join(anchor(0), 'm1', 'm2', anchor(1)),
      [anchor(0), 'm1', 'm2'],
      join(anchor(1), SLOT, SLOT, anchor(2), SLOT, SLOT),
    ],
  ])('cut %s sends only what remains and what is written as context', (_name, cut, context, rest) => {
    const { plan } = continueRerun(skeleton, cut, skeleton);
    expect(plan).toMatchObject({ skel: rest, before: context, context: join(...context) });
    const inputs = sentInputs({ p1: '一', p2: '二', skel: skeleton }, plan!);
    expect(inputs).toEqual({ p1: '一', p2: `二\n\n${join(...context)}`, skel: rest });
  });

  it('sends only the end of a long written part as context', () => {
    const long = Array.from({ length: 400 }, (_, i) => `${anchor(i)}${'长'.repeat(40)}`);
    const skel = join(...long.map((_, i) => join(anchor(i), SLOT)));
    const cut = join(...long.slice(0, 300).map((line, i) => join(anchor(i), line)));
    const { plan } = continueRerun(skel, cut, skel);
    expect(plan!.context.length).toBeLessThanOrEqual(CONTEXT_CHARS);
    expect(plan!.context.length).toBeGreaterThan(CONTEXT_CHARS - 100);
    expect(cut.startsWith(plan!.before.join('\n'))).toBe(true);
    expect(plan!.before.join('\n').endsWith(plan!.context)).toBe(true);
  });

  it.each([
    ['before anything was kept', '甲在', skeleton, NO_PROGRESS],
    ['again where the last continuation stopped', join(...kept, 'n4半'), join(SLOT, anchor(2), SLOT, SLOT), NO_PROGRESS],
    ['with no slot left', join(output, '多出的一行'), skeleton, NOTHING_LEFT],
  ])('refuses a continuation cut %s', (_name, cut, lastSent, refusal) => {
    expect(continueRerun(skeleton, cut, lastSent)).toEqual({ plan: null, refusal });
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

  it.each([
    ['the new part', join('n4', anchor(2), 'n5', 'n6')],
    ['a new part that first repeats the last kept line', join('m3', 'n4', anchor(2), 'n5', 'n6')],
  ])('continues a cut run with %s after the kept lines, no line twice', (_name, rerun) => {
    const cut = join(anchor(0), 'm1', 'm2', anchor(1), 'm3', 'm4半');
    const { plan } = continueRerun(skeleton, cut, skeleton);
    const stitched = spliceRerun(plan!, rerun);
    expect(stitched).toBe(join(anchor(0), 'm1', 'm2', anchor(1), 'm3', 'n4', anchor(2), 'n5', 'n6'));
    expect(rewrittenSpan(plan!, stitched!)).toEqual({
      start: join(anchor(0), 'm1', 'm2', anchor(1), 'm3').length + 1,
      end: stitched!.length,
    });
  });

  it('cannot splice when the rerun lost the anchor that closes the gap', () => {
    const plan = gapRerun(skeleton, output, 0)!;
    const rerun = join(anchor(0), 'n1', 'n2', 'm3', 'm4', 'm4x', anchor(2), 'm5', 'm6');
    expect(spliceRerun(plan, rerun)).toBeNull();
  });
});
