// The run tools of the "超分" tab: the estimated cost beside the token total, the speed beside
// the output counter, the self-test of a hollowed chapter and, after a run cut at the length
// limit, "从此处续写". The figures are the engine's; this builds their elements and wires them.
import { estimateCost, withKnownSlots, type HistoryEntry } from '../../../engine/estimate';
import { dayText } from '../../../text/format';
import { resultFileName, type ResultSnapshot, type RunInputs } from '../../../engine/record';
import { inputCounts } from '../../../engine/token-counts';
import { continueRerun, gapRerun, type RerunPlan } from '../../../engine/rerun';
import { estimateText, similarityText, speedText } from '../../../engine/reviewtexts';
import {
  createRunTools,
  slotCount,
  type PendingRerun,
  type RunOutcome,
  type RunTools,
} from '../../../engine/runtools';
import type { PaneContext } from '../../context';
import { createGapPicker } from '../../boxes/gap-picker';
import { el, setChildren, setText } from '../../dom';

export const HISTORY_LIMIT = 30;

export interface RunToolsBox {
  tools: RunTools;
  // Beside the token total, the output counter, the hollowing buttons and below the output.
  estimate: HTMLElement;
  speed: HTMLElement;
  selfTestButton: HTMLButtonElement;
  // After the notice line, which says when a run was cut.
  continueRow: HTMLElement;
  panel: HTMLElement;
  // The prompt total the token count found, or null when it found none.
  promptCounted(tokens: number | null): void;
  // The inputs of the last run's save, or null.
  savedInputs(): RunInputs | null;
  // The estimate of a run of these texts, as the estimate line words it; empty without one.
  estimateFor(sent: RunInputs): Promise<string>;
}

function balanceOf(ctx: PaneContext): number | null {
  const balance = ctx.state.me?.balance_usd;
  return typeof balance === 'number' && Number.isFinite(balance) ? balance : null;
}

// What the box needs of its pane: the skeleton it estimates, and the pane's two kinds of start.
export interface RunToolsHost {
  skeleton(): string;
  startRerun(pending: PendingRerun): void;
  selfTest(): void;
  // Marks the part a rerun wrote again in the output shown.
  markOutput(start: number, end: number): void;
  showNotice(text: string): void;
}

export function createRunToolsBox(ctx: PaneContext, host: RunToolsHost): RunToolsBox {
  const { api, store, actions } = ctx;
  let promptTokens: number | null = null;
  let history: HistoryEntry[] = [];
  let historyAsked = false;
  let estimate: number | null = null;
  // The last run's save, for "从此处续写" and a rerun of one of its gaps.
  let finished: ResultSnapshot | null = null;

  const estimateLine = el('span', { id: 'tok-estimate', class: 'tokcount tok-estimate' });
  const speedLine = el('span', { id: 'run-speed', class: 'tokcount run-speed' });
  const selfTestButton = el('button', {
    id: 'btn-selftest',
    class: 'btn ghost',
    text: '自测',
    attrs: { title: '挖洞、传输至骨架并开始超分；结束后按段比较模型写的与原文' },
  });
  const selfTestBox = el('div', { id: 'selftest-box', class: 'selftest', attrs: { hidden: true } });
  const btnContinueRest = el('button', {
    id: 'btn-continue-rest',
    class: 'btn ghost small',
    text: '从此处续写',
    attrs: { hidden: true, title: '把被截断处之后的骨架再发一次，只写剩下的部分' },
  });
  const pickGap = createGapPicker(
    'pick-regap',
    '把刚才这次的某一段变回【】再发一次，其余照旧',
    (gap) => {
      const plan = finished?.inputs ? gapRerun(finished.inputs.skel, finished.text, gap) : null;
      if (plan) rerunLast(plan, 'gap', gap);
    },
  );
  const continueRow = el('div', { class: 'run-continue' }, btnContinueRest, pickGap.root);
  const panel = el('div', { class: 'run-tools' }, selfTestBox);

  const showEstimate = () => {
    const skel = host.skeleton();
    const figure =
      promptTokens === null
        ? null
        : estimateCost({
            promptTokens,
            slots: slotCount(skel),
            history: withKnownSlots(history, tools.knownRuns()),
          });
    estimate = figure?.costUsd ?? null;
    setText(estimateLine, estimateText(estimate, balanceOf(ctx)));
  };

  const loadHistory = async () => {
    if (store.key() === '') return;
    historyAsked = true;
    try {
      const answer = await api.requests(HISTORY_LIMIT);
      const list = (answer as { requests?: unknown } | null)?.requests;
      history = Array.isArray(list) ? (list as HistoryEntry[]) : [];
    } catch {
      // Without a history there is no estimate; the run itself is not affected.
      history = [];
    }
    showEstimate();
  };

  const fill = (share: number) => {
    const bar = el('span', { class: 'selftest-fill' });
    bar.style.width = `${Math.round(share * 100)}%`;
    return bar;
  };

  const showSelfTest = (outcome: RunOutcome) => {
    const report = outcome.selfTest;
    selfTestBox.hidden = report === null;
    if (!report) return;
    setChildren(
      selfTestBox,
      el('div', {
        class: 'selftest-title',
        text: `自测：模型写的与原文的字符相似度，总 ${similarityText(report.overall)}`,
      }),
      ...report.gaps.map((gap, i) =>
        el(
          'div',
          { class: 'selftest-row' },
          el('span', { class: 'selftest-gap', text: `第 ${i + 1} 段` }),
          el('span', { class: 'selftest-bar' }, fill(gap.similarity)),
          el('span', { class: 'selftest-figure', text: similarityText(gap.similarity) }),
        ),
      ),
    );
  };

  const tools = createRunTools({
    cost: () => ({ estimate, balance: balanceOf(ctx) }),
    onStart() {
      btnContinueRest.hidden = true;
      pickGap.hide();
      selfTestBox.hidden = true;
      setText(speedLine, '');
    },
    onSpeed: (figures) => setText(speedLine, speedText(figures)),
    onOutcome(outcome) {
      showSelfTest(outcome);
      const span = outcome.rerun?.span;
      if (span) host.markOutput(span.start, span.end);
      // Only a run cut at the length limit offers to write the rest.
      const { record, snapshot } = outcome;
      const cut = record.finish === 'length' || record.truncated;
      finished = snapshot?.inputs ? snapshot : null;
      btnContinueRest.hidden = finished === null || !cut;
      if (finished?.inputs) pickGap.show(finished.inputs.skel, finished.text);
      else pickGap.hide();
      // The balance and the history now hold this run.
      void actions.loadMe().then(loadHistory);
    },
  });

  selfTestButton.addEventListener('click', () => host.selfTest());

  const rerunLast = (plan: RerunPlan, kind: 'gap' | 'continue', gap: number | null) => {
    const inputs = finished?.inputs;
    if (!finished || !inputs || finished.savedAt === null) return;
    const date = new Date(finished.savedAt);
    const from = { day: dayText(date), name: finished.fileName ?? resultFileName(date) };
    host.startRerun({ plan, from, kind, gap, inputs });
  };

  btnContinueRest.addEventListener('click', () => {
    const inputs = finished?.inputs;
    if (!finished || !inputs) return;
    const lastSent = finished.extras?.rewrite?.sent_skel || inputs.skel;
    const rest = continueRerun(inputs.skel, finished.text, lastSent);
    if (rest.plan) rerunLast(rest.plan, 'continue', null);
    else host.showNotice(rest.refusal);
  });

  return {
    tools,
    estimate: estimateLine,
    speed: speedLine,
    selfTestButton,
    continueRow,
    panel,
    promptCounted(tokens) {
      promptTokens = tokens;
      if (historyAsked) showEstimate();
      else void loadHistory();
    },
    savedInputs: () => finished?.inputs ?? null,
    async estimateFor(sent) {
      const answer = await api.tokenizeParts(sent.p1, sent.p2, sent.skel);
      const tokens = answer?.prompt_tokens;
      if (typeof tokens !== 'number' || inputCounts(answer)?.over) return '';
      const figure = estimateCost({
        promptTokens: tokens,
        slots: slotCount(sent.skel),
        history: withKnownSlots(history, tools.knownRuns()),
      });
      return estimateText(figure?.costUsd ?? null, balanceOf(ctx));
    },
  };
}
