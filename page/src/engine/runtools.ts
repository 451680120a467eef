// The tools that ride along with every run: its speed, the confirmation when the estimated cost
// is above the balance, and the two kinds of run that the results view and the hollowing box
// prepare, a rerun of part of a result and a self-test of a hollowed chapter. Each adds its
// members to what the automatic save writes.
import { trimWhiteSpace } from '../text/whitespace';
import { speedMembers, type ResultExtras, type ResultRef } from './extras';
import type { KnownRun } from './estimate';
import type { ResultSnapshot, RunInputs } from './record';
import { rewrittenSpan, spliceRerun, type RerunPlan } from './rerun';
import type { RunObserver, SaveAmendment } from './run';
import { selfTest, type SelfTestReport } from './selftest';
import { lineKind, readSkeleton, type HollowResult } from './skeleton';
import { createSpeedMeter, type SpeedFigures, type SpeedMeter } from './speed';
import type { StreamRecord } from './sse';

export const COST_CONFIRM_MS = 8000;
const NO_SPEED: SpeedFigures = { firstTextMs: null, charsPerSecond: null, tokensPerSecond: null };

// Runs cost cents or less: below a dollar four decimals, so an estimate stays readable.
export function usdText(value: number): string {
  return '$' + value.toFixed(Math.abs(value) < 1 ? 4 : 2);
}

export function costNotice(estimate: number, balance: number): string {
  return (
    `预计花费 ${usdText(estimate)}，超过余额 ${usdText(balance)}；` +
    '再点一次「开始超分」仍可发。'
  );
}

export interface PendingRerun {
  plan: RerunPlan;
  from: ResultRef;
  kind: 'gap' | 'continue';
  gap: number | null;
  // The inputs of the result written again; the new result keeps them.
  inputs: RunInputs;
}

export interface RunOutcome {
  record: StreamRecord;
  // What the automatic save writes, null without output; read only, the save has begun.
  snapshot: ResultSnapshot | null;
  speed: SpeedFigures;
  selfTest: SelfTestReport | null;
  // For a rerun: whether its part could be put into the earlier output, and where it stands in
  // the text saved (null when it could not).
  rerun: { spliced: boolean; kind: 'gap' | 'continue'; span: { start: number; end: number } | null } | null;
}

export interface RunToolsDeps {
  // The estimate of the next run and the balance, as the pane last worked them out.
  cost(): { estimate: number | null; balance: number | null };
  onStart?(): void;
  // Called on every text frame and at the end.
  onSpeed?(figures: SpeedFigures): void;
  onOutcome?(outcome: RunOutcome): void;
}

export interface RunTools extends RunObserver {
  armRerun(pending: PendingRerun): void;
  armSelfTest(hollowed: HollowResult): void;
  knownRuns(): readonly KnownRun[];
}

export function slotCount(skel: string): number {
  return readSkeleton(skel).filter((line) => lineKind(line) === 'slot').length;
}

const sameSkeleton = (a: string, b: string) => trimWhiteSpace(a) === trimWhiteSpace(b);

export function createRunTools(deps: RunToolsDeps): RunTools {
  let costArmed = 0;
  let pendingRerun: PendingRerun | null = null;
  let pendingSelfTest: HollowResult | null = null;
  let rerun: PendingRerun | null = null;
  let hollowed: HollowResult | null = null;
  let meter: SpeedMeter | null = null;
  let sentSkel = '';
  // What `ending` found, for the outcome told once the save has begun.
  let ended: Omit<RunOutcome, 'record' | 'snapshot'> | null = null;
  const known: KnownRun[] = [];

  return {
    armRerun(pending) {
      pendingRerun = pending;
    },
    armSelfTest(result) {
      pendingSelfTest = result;
    },
    knownRuns: () => known,

    gate(now) {
      const { estimate, balance } = deps.cost();
      if (estimate === null || balance === null || estimate <= balance) return null;
      if (costArmed !== 0 && now - costArmed <= COST_CONFIRM_MS) {
        costArmed = 0;
        return null;
      }
      costArmed = now;
      return costNotice(estimate, balance);
    },

    started(inputs, at) {
      costArmed = 0;
      sentSkel = inputs.skel;
      const rerunSent = pendingRerun && sameSkeleton(pendingRerun.plan.skel, inputs.skel);
      rerun = rerunSent ? pendingRerun : null;
      hollowed =
        pendingSelfTest && sameSkeleton(pendingSelfTest.text, inputs.skel) ? pendingSelfTest : null;
      pendingRerun = null;
      pendingSelfTest = null;
      meter = createSpeedMeter(at);
      deps.onStart?.();
    },

    text(record, at) {
      if (!meter) return;
      meter.text(at, record.text.length);
      deps.onSpeed?.(meter.figures());
    },

    ending(record: StreamRecord): SaveAmendment {
      const usage = record.usage ?? {};
      meter?.tokens(usage.completion_tokens);
      const speed = meter?.figures() ?? NO_SPEED;
      const prompt = usage.prompt_tokens;
      const completion = usage.completion_tokens;
      if (typeof prompt === 'number' && typeof completion === 'number') {
        const slots = slotCount(sentSkel);
        known.push({ prompt_tokens: prompt, completion_tokens: completion, slots });
      }
      const extras: ResultExtras = speedMembers(speed);
      const amendment: SaveAmendment = { extras };
      ended = { speed, selfTest: null, rerun: null };
      if (rerun) {
        const spliced = spliceRerun(rerun.plan, record.text);
        ended.rerun = {
          spliced: spliced !== null,
          kind: rerun.kind,
          span: spliced === null ? null : rewrittenSpan(rerun.plan, spliced),
        };
        const { from, kind, gap } = rerun;
        extras.rewrite = { from, kind, gap, sent_skel: rerun.plan.skel };
        if (spliced !== null) {
          amendment.text = spliced;
          amendment.inputs = { ...rerun.inputs };
        }
      }
      if (hollowed) {
        ended.selfTest = selfTest(hollowed, record.text);
        if (ended.selfTest) {
          extras.self_test = {
            overall: ended.selfTest.overall,
            gaps: ended.selfTest.gaps.map((gap, i) => ({ gap: i, similarity: gap.similarity })),
          };
        }
      }
      rerun = null;
      hollowed = null;
      meter = null;
      deps.onSpeed?.(speed);
      return amendment;
    },

    ended(record, snapshot) {
      const figures = ended ?? { speed: NO_SPEED, selfTest: null, rerun: null };
      ended = null;
      deps.onOutcome?.({ record, snapshot, ...figures });
    },
  };
}
