// A queue over a range of chapters: estimated against the balance first, then run one after
// another. Stopping ends the queue after the running chapter's partial text is saved; a failed
// chapter (an error, the length limit) ends it with its reason, every finished chapter staying
// saved; a rate limit waits out its retry time and runs the chapter again. A stopped queue
// resumes at the first chapter of its range without a result.
import type { RunInputs } from '../engine/record';
import type { AcceptedTexts } from './manuscript';

export interface QueuePlan {
  // Chapter indexes, both included.
  from: number;
  to: number;
  // Take each finished chapter into the book before running the next, whose N-2 and N-1 are
  // then the accepted texts.
  acceptAsItGoes: boolean;
}

// How one chapter's run ended.
export type ChapterOutcome =
  | { kind: 'done'; text: string; cost: number | null; charsPerSecond: number | null }
  | { kind: 'stopped'; text: string; cost: number | null }
  | { kind: 'failed'; reason: string; text: string; cost: number | null }
  | { kind: 'rate_limited'; retryAfterMs: number };

export type QueueStatus = 'running' | 'waiting' | 'stopped' | 'failed' | 'done';

export interface QueueProgress {
  status: QueueStatus;
  // The chapter running (or waited for), its place in the range from 1, and the range's size.
  index: number;
  position: number;
  total: number;
  finished: number[];
  cost: number;
  charsPerSecond: number | null;
  reason: string | null;
}

export interface QueueDeps {
  inputsFor(index: number, accepted: AcceptedTexts): RunInputs;
  run(index: number, inputs: RunInputs): Promise<ChapterOutcome>;
  // Cancels the running chapter, whose run then ends as stopped.
  cancel(): void;
  save(index: number, text: string): Promise<void>;
  // Writes the chapter into the book; answers the key under which its text is now accepted and
  // that text as the book holds it (the chapter's own title line kept).
  accept(index: number, text: string): Promise<{ key: string; text: string }>;
  wait(ms: number): Promise<void>;
  onProgress(progress: QueueProgress): void;
}

export interface Queue {
  done: Promise<QueueProgress>;
  stop(): void;
}

// The range's cost against the balance: the sum of the known estimates, how many chapters have
// none, and whether the balance covers the known sum (null when the balance is unknown).
export function estimateQueue(
  costs: readonly (number | null)[],
  balance: number | null,
): { total: number; unknown: number; enough: boolean | null } {
  const known = costs.filter((c): c is number => c !== null);
  const total = known.reduce((sum, c) => sum + c, 0);
  return {
    total,
    unknown: costs.length - known.length,
    enough: balance === null ? null : total <= balance,
  };
}

// Where a stopped queue starts again: its range from the first chapter without a result; null
// when every chapter has one.
export function resumePlan(plan: QueuePlan, hasResult: (index: number) => boolean): QueuePlan | null {
  for (let i = plan.from; i <= plan.to; i++) if (!hasResult(i)) return { ...plan, from: i };
  return null;
}

export function startQueue(plan: QueuePlan, deps: QueueDeps, accepted: AcceptedTexts): Queue {
  let stopping = false;
  let wake: (() => void) | null = null;
  const texts = new Map(accepted);
  const progress: QueueProgress = {
    status: 'running',
    index: plan.from,
    position: 1,
    total: plan.to - plan.from + 1,
    finished: [],
    cost: 0,
    charsPerSecond: null,
    reason: null,
  };
  const report = () => deps.onProgress({ ...progress, finished: [...progress.finished] });
  const end = (status: QueueStatus, reason: string | null = null) => {
    progress.status = status;
    progress.reason = reason;
    report();
    return { ...progress, finished: [...progress.finished] };
  };
  // A wait that stop() cuts short.
  const pause = (ms: number) =>
    new Promise<void>((resolve) => {
      wake = resolve;
      void deps.wait(ms).then(resolve);
    }).finally(() => (wake = null));

  const run = async (): Promise<QueueProgress> => {
    for (let index = plan.from; index <= plan.to; ) {
      if (stopping) return end('stopped');
      progress.index = index;
      progress.position = index - plan.from + 1;
      progress.status = 'running';
      report();
      const outcome = await deps.run(index, deps.inputsFor(index, texts));
      if (outcome.kind === 'rate_limited') {
        if (stopping) return end('stopped');
        progress.status = 'waiting';
        report();
        await pause(outcome.retryAfterMs);
        continue; // the same chapter again
      }
      progress.cost += outcome.cost ?? 0;
      if (outcome.text !== '') await deps.save(index, outcome.text);
      if (outcome.kind === 'stopped') return end('stopped');
      if (outcome.kind === 'failed') return end('failed', outcome.reason);
      progress.finished.push(index);
      progress.charsPerSecond = outcome.charsPerSecond;
      if (plan.acceptAsItGoes) {
        const taken = await deps.accept(index, outcome.text);
        texts.set(taken.key, taken.text);
      }
      index += 1;
    }
    return end('done');
  };

  return {
    done: run(),
    stop() {
      if (stopping) return;
      stopping = true;
      deps.cancel();
      wake?.();
    },
  };
}
