// The queue box of the "书稿" tab: chapters a..b estimated against the balance, then run one after
// another through the "超分" pane with a progress bar, stopped by its 停止 or Esc, resumed at the
// first chapter without a finished result.
import { estimateCost, type HistoryEntry } from '../../../engine/estimate';
import type { RunInputs } from '../../../engine/record';
import { slotCount } from '../../../engine/runtools';
import type { AcceptedTexts, ManuscriptChapter } from '../../../manuscript/manuscript';
import {
  estimateQueue,
  resumePlan,
  startQueue,
  type ChapterOutcome,
  type Queue,
  type QueuePlan,
  type QueueProgress,
} from '../../../manuscript/queue';
import { errorText } from '../../../bridge/transport';
import type { PaneContext } from '../../context';
import { el, setText } from '../../dom';
import { estimateLine, progressText, queueEndText } from './texts';

const HISTORY_LIMIT = 30;
export const BAD_RANGE = '章节范围不对';

export interface QueueHost {
  chapters(): readonly ManuscriptChapter[];
  inputsFor(index: number, accepted: AcceptedTexts): RunInputs;
  run(index: number, inputs: RunInputs): Promise<ChapterOutcome>;
  // Writes the chapter into the book; answers its key and its text as written.
  accept(index: number, text: string): Promise<{ key: string; text: string }>;
  finished(index: number): boolean;
}

export interface QueueBox {
  card: HTMLElement;
  chaptersChanged(count: number): void;
  chapterSelected(index: number): void;
}

export function createQueueBox(ctx: PaneContext, host: QueueHost): QueueBox {
  const { api, state, actions, timers } = ctx;
  const number = (id: string) =>
    el('input', { id, class: 'input ms-num-input', attrs: { type: 'number', min: 1, value: 1 } });
  const inputFrom = number('input-ms-from');
  const inputTo = number('input-ms-to');
  const acceptAsItGoes = el('input', { id: 'chk-ms-accept', attrs: { type: 'checkbox' } });
  const btnStart = el('button', { id: 'btn-ms-queue', class: 'btn primary', text: '开始队列' });
  const btnStop = el('button', {
    id: 'btn-ms-queue-stop',
    class: 'btn danger',
    text: '停止',
    attrs: { disabled: true },
  });
  const btnResume = el('button', {
    id: 'btn-ms-resume',
    class: 'btn',
    text: '续跑',
    attrs: { disabled: true },
  });
  const estimate = el('div', { id: 'ms-estimate', class: 'hint' });
  const fill = el('div', { class: 'ms-bar-fill' });
  const bar = el(
    'div',
    {
      id: 'ms-progress',
      class: 'ms-bar',
      attrs: { role: 'progressbar', 'aria-valuemin': 0, 'aria-valuemax': 0, 'aria-valuenow': 0, hidden: true },
    },
    fill,
  );
  const progressLine = el('div', { id: 'ms-progress-text', class: 'ms-progress-text' });
  const status = el('div', { id: 'ms-queue-status', class: 'hint' });
  const card = el(
    'section',
    { id: 'ms-queue-card', class: 'sbox' },
    el('h3', { class: 'sbox-title', text: '队列' }),
    el(
      'div',
      { class: 'actions ms-queue-row' },
      el('label', { class: 'lab', text: '从第', attrs: { for: 'input-ms-from' } }),
      inputFrom,
      el('label', { class: 'lab', text: '章到第', attrs: { for: 'input-ms-to' } }),
      inputTo,
      el('span', { class: 'lab', text: '章' }),
      el('label', { class: 'ms-check' }, acceptAsItGoes, ' 边跑边采用（后一章的前两章用刚采用的正文）'),
    ),
    el('div', { class: 'actions' }, btnStart, btnStop, btnResume),
    estimate,
    bar,
    progressLine,
    status,
  );

  let running: Queue | null = null;
  let lastPlan: QueuePlan | null = null;
  // A range whose estimate is above the balance starts at the second click.
  let armedFor: string | null = null;
  let waitUntil: number | null = null;
  let knownCount = 0;

  const range = (): QueuePlan | null => {
    const count = host.chapters().length;
    const from = Number(inputFrom.value) - 1;
    const to = Number(inputTo.value) - 1;
    if (!Number.isInteger(from) || !Number.isInteger(to) || from < 0 || to < from || to >= count) {
      return null;
    }
    return { from, to, acceptAsItGoes: acceptAsItGoes.checked };
  };

  const setRunning = (flag: boolean) => {
    btnStart.disabled = flag;
    btnStop.disabled = !flag;
    btnResume.disabled = flag || lastPlan === null;
    inputFrom.disabled = flag;
    inputTo.disabled = flag;
    acceptAsItGoes.disabled = flag;
  };

  let shown: QueueProgress | null = null;
  const showProgress = (p: QueueProgress) => {
    shown = p;
    bar.hidden = false;
    const done = p.finished.length;
    fill.style.width = `${Math.round((done / p.total) * 100)}%`;
    bar.setAttribute('aria-valuemax', String(p.total));
    bar.setAttribute('aria-valuenow', String(done));
    bar.dataset.status = p.status;
    const seconds =
      waitUntil === null ? null : Math.max(0, Math.ceil((waitUntil - ctx.clock.now()) / 1000));
    setText(progressLine, progressText(p, seconds));
  };

  const balance = () => {
    const value = state.me?.balance_usd;
    return typeof value === 'number' && Number.isFinite(value) ? value : null;
  };

  const estimateRange = async (plan: QueuePlan) => {
    let history: HistoryEntry[] = [];
    try {
      const answer = (await api.requests(HISTORY_LIMIT)) as { requests?: unknown } | null;
      if (Array.isArray(answer?.requests)) history = answer.requests as HistoryEntry[];
    } catch {
      // Without a history no chapter has an estimate; the queue can still run.
    }
    const costs: (number | null)[] = [];
    for (let i = plan.from; i <= plan.to; i++) {
      const inputs = host.inputsFor(i, new Map());
      const counted = await api.tokenizeParts(inputs.p1, inputs.p2, inputs.skel);
      const prompt = typeof counted?.prompt_tokens === 'number' ? counted.prompt_tokens : 0;
      costs.push(
        estimateCost({ promptTokens: prompt, slots: slotCount(inputs.skel), history })?.costUsd ??
          null,
      );
    }
    return estimateQueue(costs, balance());
  };

  const run = (plan: QueuePlan) => {
    lastPlan = plan;
    setText(status, '');
    setRunning(true);
    const started = startQueue(
      plan,
      {
        inputsFor: host.inputsFor,
        run: host.run,
        cancel: () => actions.stopRun(),
        // Each run saved its own result before it resolved.
        save: async () => undefined,
        accept: host.accept,
        wait: (ms) =>
          new Promise<void>((resolve) => {
            waitUntil = ctx.clock.now() + ms;
            if (shown) showProgress(shown);
            timers.setTimeout(() => {
              waitUntil = null;
              resolve();
            }, ms);
          }),
        onProgress: showProgress,
      },
      new Map(),
    );
    running = started;
    void started.done.then(
      (end) => {
        running = null;
        waitUntil = null;
        setRunning(false);
        setText(status, queueEndText(end));
      },
      (reason: unknown) => {
        running = null;
        setRunning(false);
        setText(status, `队列中断：${errorText(reason)}；已完成的章节都已保存`);
      },
    );
  };

  btnStart.addEventListener('click', () => {
    void (async () => {
      const plan = range();
      if (!plan) {
        setText(estimate, BAD_RANGE);
        return;
      }
      const key = `${plan.from}-${plan.to}`;
      if (armedFor === key) {
        armedFor = null;
        run(plan);
        return;
      }
      btnStart.disabled = true;
      const figure = await estimateRange(plan);
      btnStart.disabled = running !== null;
      setText(estimate, estimateLine(figure.total, figure.unknown, balance(), figure.enough));
      if (figure.enough === false) {
        armedFor = key;
        return;
      }
      run(plan);
    })();
  });
  btnStop.addEventListener('click', () => running?.stop());
  btnResume.addEventListener('click', () => {
    if (!lastPlan || running) return;
    const plan = resumePlan({ ...lastPlan, acceptAsItGoes: acceptAsItGoes.checked }, host.finished);
    if (!plan) {
      setText(status, '这个范围的每一章都已有完整成果');
      return;
    }
    run(plan);
  });
  // Esc ends the queue as 停止 does, also while it waits out a rate limit.
  ctx.document.addEventListener('keydown', (event) => {
    if (event.key === 'Escape' && !event.isComposing && running) running.stop();
  });
  for (const input of [inputFrom, inputTo]) {
    input.addEventListener('input', () => (armedFor = null));
  }

  return {
    card,
    chaptersChanged(count) {
      inputFrom.max = String(count);
      inputTo.max = String(count);
      if (count !== knownCount) inputTo.value = String(count);
      knownCount = count;
    },
    chapterSelected(index) {
      if (running) return;
      inputFrom.value = String(index + 1);
      inputTo.value = String(Math.max(index + 1, Number(inputTo.value)));
      armedFor = null;
    },
  };
}
