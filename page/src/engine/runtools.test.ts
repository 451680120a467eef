import { describe, expect, it } from 'vitest';
import type { ResultSnapshot, RunInputs } from './record';
import { gapRerun } from './rerun';
import { COST_CONFIRM_MS, createRunTools, costNotice, slotCount, type RunOutcome } from './runtools';
import { hollow } from './skeleton';
import { createStreamRecord, type StreamRecord } from './sse';
import { anchor, IS, join, SLOT } from './testing/chapter';

const skeleton = join(anchor(0), SLOT, SLOT, anchor(1), SLOT, anchor(2), SLOT);
const inputs = (skel: string): RunInputs => ({ p1: '一', p2: '二', skel: skel.trim() });

function snapshotOf(text: string, skel: string): ResultSnapshot {
  return {
    text,
    inputs: inputs(skel),
    stream: null,
    startedAt: 0,
    lastCost: null,
    baseUrl: '',
    proxy: '',
    outDir: '',
    key: '',
    keyLabel: '',
    savedAt: null,
  };
}

function record(text: string, usage: Record<string, unknown> | null = null): StreamRecord {
  return { ...createStreamRecord(), text, usage };
}

function harness(cost = { estimate: null as number | null, balance: null as number | null }) {
  const outcomes: RunOutcome[] = [];
  const tools = createRunTools({ cost: () => cost, onOutcome: (o) => void outcomes.push(o) });
  return { tools, outcomes };
}

describe('the cost confirmation at a start', () => {
  it.each([
    ['no estimate', null, 1, null],
    ['no balance', 1, null, null],
    ['an estimate within the balance', 0.5, 0.5, null],
    ['an estimate above the balance', 0.02, 0.01, costNotice(0.02, 0.01)],
  ])('with %s holds the first click: %s', (_name, estimate, balance, notice) => {
    const { tools } = harness({ estimate, balance });
    expect(tools.gate(1000)).toBe(notice);
  });

  it.each([
    ['within the window goes on', COST_CONFIRM_MS, null],
    ['after the window asks again', COST_CONFIRM_MS + 1, costNotice(2, 1)],
  ])('a second click %s', (_name, later, notice) => {
    const { tools } = harness({ estimate: 2, balance: 1 });
    tools.gate(1000);
    expect(tools.gate(1000 + later)).toBe(notice);
  });

  it('writes small amounts with four decimals', () => {
    expect(costNotice(0.0123, 0.005)).toContain('$0.0123，超过余额 $0.0050');
  });
});

describe('what a run adds to its save', () => {
  it('records its speed and its tokens per slot', () => {
    const { tools } = harness();
    tools.started(inputs(skeleton), 0);
    tools.text(record('一二'), 600);
    tools.text(record('一二三四五六七八九十'), 1600);
    const amendment = tools.ending(
      record('一二三四五六七八九十', { prompt_tokens: 50, completion_tokens: 20 }),
    );
    expect(amendment.text).toBeUndefined();
    expect(amendment.extras).toEqual({ first_text_ms: 600, chars_per_s: 10, tokens_per_s: 20 });
    expect(tools.knownRuns()).toEqual([
      { prompt_tokens: 50, completion_tokens: 20, slots: slotCount(skeleton) },
    ]);
  });

  it('saves a gap rerun as the earlier output with only that gap replaced', () => {
    const earlier = join(anchor(0), 'm1', 'm2', anchor(1), 'm3', anchor(2), 'm4');
    const plan = gapRerun(skeleton, earlier, 1)!;
    const { tools, outcomes } = harness();
    const from = { day: '2026-03-07', name: 'quillmerev4-093015.txt' };
    tools.armRerun({ plan, from, kind: 'gap', gap: 1, inputs: inputs(skeleton) });
    tools.started(inputs(plan.skel), 0);
    const rewritten = join(anchor(0), 'm1', 'm2', anchor(1), 'n3', 'n3x', anchor(2), 'm4');
    const snap = snapshotOf(rewritten, plan.skel);
    const amendment = tools.ending(record(rewritten));
    expect(amendment.text).toBe(join(anchor(0), 'm1', 'm2', anchor(1), 'n3', 'n3x', anchor(2), 'm4'));
    expect(amendment.inputs?.skel).toBe(skeleton.trim());
    expect(amendment.extras?.rewrite).toEqual({ from, kind: 'gap', gap: 1, sent_skel: plan.skel });
    expect(outcomes).toEqual([]);
    tools.ended(record(rewritten), snap);
    expect(outcomes[0]?.rerun).toMatchObject({ spliced: true, kind: 'gap' });
    const span = outcomes[0]?.rerun?.span;
    expect(span && amendment.text?.slice(span.start, span.end)).toBe(join('n3', 'n3x'));
    expect(outcomes[0]?.snapshot).toBe(snap);
  });

  it('forgets an armed rerun when the run sends another skeleton', () => {
    const earlier = join(anchor(0), 'm1', 'm2', anchor(1), 'm3', anchor(2), 'm4');
    const plan = gapRerun(skeleton, earlier, 0)!;
    const { tools } = harness();
    tools.armRerun({ plan, from: { day: 'd', name: 'n' }, kind: 'gap', gap: 0, inputs: inputs(skeleton) });
    tools.started(inputs(skeleton), 0);
    const amendment = tools.ending(record('x'));
    expect(amendment.text).toBeUndefined();
    expect(amendment.inputs).toBeUndefined();
    expect(amendment.extras?.rewrite).toBeUndefined();
  });

  it('scores a self-test of the hollowed chapter and saves the figures', () => {
    const chapter = Array.from({ length: 9 }, (_, i) => `${IS}${IS}第${i}段原文，写了一些字。`).join('\n');
    const hollowed = hollow(chapter);
    const { tools, outcomes } = harness();
    tools.armSelfTest(hollowed);
    tools.started(inputs(hollowed.text), 0);
    const output = hollowed.rows.map((row) => row.src).join('\n');
    const snap = snapshotOf(output, hollowed.text);
    const amendment = tools.ending(record(output));
    tools.ended(record(output), snap);
    expect(amendment.extras?.self_test).toEqual({
      overall: 1,
      gaps: [
        { gap: 0, similarity: 1 },
        { gap: 1, similarity: 1 },
      ],
    });
    expect(outcomes[0]?.selfTest?.gaps).toHaveLength(2);
  });
});
