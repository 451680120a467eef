import { describe, expect, it, vi } from 'vitest';
import type { RunInputs } from '../engine/record';
import {
  estimateQueue,
  resumePlan,
  startQueue,
  type ChapterOutcome,
  type QueueDeps,
  type QueueProgress,
} from './queue';

const done = (text: string, cost = 0.01): ChapterOutcome => ({
  kind: 'done',
  text,
  cost,
  charsPerSecond: 50,
});

// A queue over chapters whose manuscript texts are "m0", "m1", …; each chapter's run answers the
// next of its scripted outcomes (or finishes with "r<index>").
function harness(script: Record<number, ChapterOutcome[]> = {}) {
  const runs: { index: number; inputs: RunInputs }[] = [];
  const saved: [number, string][] = [];
  const accepted: number[] = [];
  const waits: number[] = [];
  const statuses: QueueProgress['status'][] = [];
  let pendingStop: (() => void) | null = null;
  const deps: QueueDeps = {
    inputsFor: (index, texts) => ({
      p1: texts.get(`c${index - 2}`) ?? `m${index - 2}`,
      p2: texts.get(`c${index - 1}`) ?? `m${index - 1}`,
      skel: `s${index}`,
    }),
    run: vi.fn(async (index: number, inputs: RunInputs) => {
      runs.push({ index, inputs });
      const next = script[index]?.shift();
      if (next && next.kind === 'stopped') {
        // A stopped run ends only when the queue cancels it.
        await new Promise<void>((resolve) => (pendingStop = resolve));
      }
      return next ?? done(`r${index}`);
    }),
    cancel: vi.fn(() => pendingStop?.()),
    save: vi.fn(async (index: number, text: string) => void saved.push([index, text])),
    accept: vi.fn(async (index: number, text: string) => {
      accepted.push(index);
      return { key: `c${index}`, text };
    }),
    wait: vi.fn(async (ms: number) => void waits.push(ms)),
    onProgress: (p) => statuses.push(p.status),
  };
  return { deps, runs, saved, accepted, waits, statuses };
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('a chapter queue', () => {
  it.each([
    ['accepting as it goes', true, ['m2', 'r3'], ['r3', 'r4'], [3, 4, 5]],
    ['keeping the manuscript', false, ['m2', 'm3'], ['m3', 'm4'], []],
  ])(
    'runs its range in order, %s',
    async (_label, acceptAsItGoes, fourth, fifth, acceptedChapters) => {
      const h = harness();
      const end = await startQueue({ from: 3, to: 5, acceptAsItGoes }, h.deps, new Map()).done;
      expect(h.runs.map((r) => r.index)).toEqual([3, 4, 5]);
      expect(h.runs[0]!.inputs).toEqual({ p1: 'm1', p2: 'm2', skel: 's3' });
      expect([h.runs[1]!.inputs.p1, h.runs[1]!.inputs.p2]).toEqual(fourth);
      expect([h.runs[2]!.inputs.p1, h.runs[2]!.inputs.p2]).toEqual(fifth);
      expect(h.saved).toEqual([
        [3, 'r3'],
        [4, 'r4'],
        [5, 'r5'],
      ]);
      expect(h.accepted).toEqual(acceptedChapters);
      expect(end).toMatchObject({ status: 'done', finished: [3, 4, 5], total: 3, reason: null });
      expect(end.cost).toBeCloseTo(0.03);
    },
  );

  it('uses texts accepted before the queue started', async () => {
    const h = harness();
    await startQueue({ from: 3, to: 3, acceptAsItGoes: false }, h.deps, new Map([['c2', 'A2']]))
      .done;
    expect(h.runs[0]!.inputs).toMatchObject({ p1: 'm1', p2: 'A2' });
  });

  it('stops after saving the running chapter and resumes at the first without a result', async () => {
    const h = harness({ 4: [{ kind: 'stopped', text: '半章', cost: 0.004 }] });
    const queue = startQueue({ from: 3, to: 5, acceptAsItGoes: false }, h.deps, new Map());
    await flush();
    queue.stop();
    const end = await queue.done;
    expect(end).toMatchObject({ status: 'stopped', index: 4, position: 2, finished: [3] });
    expect(h.saved).toEqual([
      [3, 'r3'],
      [4, '半章'],
    ]);
    expect(h.runs.map((r) => r.index)).toEqual([3, 4]);
    const finished = new Set(end.finished);
    expect(resumePlan({ from: 3, to: 5, acceptAsItGoes: false }, (i) => finished.has(i))).toEqual(
      { from: 4, to: 5, acceptAsItGoes: false },
    );
    expect(resumePlan({ from: 3, to: 5, acceptAsItGoes: false }, () => true)).toBeNull();
  });

  it.each([
    ['an error', { kind: 'failed', reason: '网络错误：refused', text: '', cost: null }, [[3, 'r3']]],
    [
      'the length limit',
      { kind: 'failed', reason: '已达 8192 上限被截断', text: '截断的', cost: 0.02 },
      [
        [3, 'r3'],
        [4, '截断的'],
      ],
    ],
  ] as const)('ends with the reason of %s, finished chapters kept', async (_l, failure, saved) => {
    const h = harness({ 4: [failure as ChapterOutcome] });
    const end = await startQueue({ from: 3, to: 5, acceptAsItGoes: true }, h.deps, new Map()).done;
    expect(end).toMatchObject({ status: 'failed', reason: failure.reason, finished: [3], index: 4 });
    expect(h.saved).toEqual(saved);
    expect(h.accepted).toEqual([3]);
    expect(h.runs.map((r) => r.index)).toEqual([3, 4]);
  });

  it('waits out a rate limit and runs the chapter again', async () => {
    const h = harness({ 4: [{ kind: 'rate_limited', retryAfterMs: 7000 }] });
    const end = await startQueue({ from: 3, to: 5, acceptAsItGoes: false }, h.deps, new Map()).done;
    expect(h.waits).toEqual([7000]);
    expect(h.runs.map((r) => r.index)).toEqual([3, 4, 4, 5]);
    expect(h.statuses).toContain('waiting');
    expect(end.status).toBe('done');
  });

  it('stops while it waits without running the chapter again', async () => {
    const h = harness({ 3: [{ kind: 'rate_limited', retryAfterMs: 60000 }] });
    h.deps.wait = () => new Promise(() => {}); // the retry time never passes on its own
    const queue = startQueue({ from: 3, to: 4, acceptAsItGoes: false }, h.deps, new Map());
    await flush();
    queue.stop();
    expect(await queue.done).toMatchObject({ status: 'stopped', finished: [] });
    expect(h.runs.map((r) => r.index)).toEqual([3]);
    expect(h.saved).toEqual([]);
  });
});

describe('the range estimate', () => {
  it.each([
    ['covered', [0.1, 0.2], 1, { total: 0.30000000000000004, unknown: 0, enough: true }],
    ['short of the balance', [0.5, 0.6], 1, { enough: false }],
    ['with chapters of unknown cost', [0.1, null], 1, { total: 0.1, unknown: 1, enough: true }],
    ['without a balance', [0.1], null, { enough: null }],
  ] as const)('%s', (_label, costs, balance, expected) =>
    expect(estimateQueue(costs, balance)).toMatchObject(expected),
  );
});
