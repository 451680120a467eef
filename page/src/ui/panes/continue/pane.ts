// The "超分" tab: the hollowing box, the three inputs with their counters and slot tools, the run
// buttons, the preset picker, the notice line and the output area that fills while a run
// streams. The run itself, the save and the presets are the engine's; this wires them to the page
// and offers the other panes a rerun of part of a saved result (`startRerun`).
import type { SseEnd } from '../../../bridge/transport';
import type { ResultExtras } from '../../../engine/extras';
import { createRun, type RunObserver, type RunPane } from '../../../engine/run';
import { createRunToolsBox } from './run-tools';
import { createSaver, type ResultSnapshot, type RunInputs } from '../../../engine/record';
import { chapterRun, refusedRun, type ChapterRun, type RunEnded } from '../../../manuscript/outcome';
import { insertSlots } from '../../../engine/slot-insert';
import { inputCounts, outputCountText, TOKEN_COUNT_DELAY_MS } from '../../../engine/token-counts';
import type { PendingRerun } from '../../../engine/runtools';
import {
  choosePreset,
  loadFailedToast,
  seedFirstStart,
  type ExampleTargets,
} from '../../../presets/fill';
import { PICKER_ENTRIES, PICKER_TOOLTIP, SKELETON_PLACEHOLDER } from '../../../presets/presets';
import { textOrEmpty } from '../../../text/values';
import { isBlank } from '../../../text/whitespace';
import type { ChapterInputs, Pane, PaneActions, PaneContext, TimerHandle } from '../../context';
import { el, setText } from '../../dom';
import { createHollowBox } from './hollow-box';
import { createOutputArea } from './output-area';

export { NOTICE_NO_CHAPTER } from './hollow-box';
export const NOTICE_NO_KEY = '先在“设置”里填API Key。';
export const RUN_IN_PROGRESS = '已有一次超分在进行';
export const RUN_NOT_STARTED = '超分没有开始';

export function createContinuePane(ctx: PaneContext): Pane {
  const { state, api, store, actions, toast, timers, transport, clock } = ctx;
  // The pane's own operations; the shared table gets only what others call.
  const startContinue = () => run.startContinue();
  const stopContinue = () => run.stopContinue();

  const textArea = (id: string, classes: string, rows: number, placeholder?: string) =>
    el('textarea', {
      id,
      class: classes,
      attrs: { rows, spellcheck: 'false', placeholder },
    });

  // The three inputs.
  const column = (name: string, label: string, tools: HTMLElement | null, placeholder?: string) => {
    const input = textArea('ta-' + name, 'ta', 10, placeholder);
    const counter = el('span', { id: 'tok-ta-' + name, class: 'tokcount' });
    const block = el(
      'div',
      { class: 'tblock' },
      el(
        'div',
        { class: 'tblock-head' },
        el('label', { id: 'lab-ta-' + name, class: 'lab', text: label, attrs: { for: 'ta-' + name } }),
        tools,
        counter,
      ),
      input,
    );
    return { input, counter, block };
  };
  const tool = (id: string, text: string, title: string, lines: number) =>
    el('button', {
      id,
      class: 'btn ghost small tb-tool',
      text,
      attrs: { title },
      on: { click: () => insertSlotLines(lines) },
    });
  const btnInsert3 = tool('btn-ins-bracket3', '插入3行【】', '在当前行下方插入三行【】（4n+1 行的典型用法）', 3);
  const btnInsert1 = tool('btn-ins-bracket1', '插入1行【】', '在当前行下方插入一行【】', 1);
  const p1 = column('p1', '第N-2章', null);
  const p2 = column('p2', '第N-1章', null);
  const skel = column(
    'skel',
    '第N章的4n+1行',
    el('span', { class: 'tb-tools' }, btnInsert3, btnInsert1),
    SKELETON_PLACEHOLDER,
  );
  const inputs = [p1, p2, skel];

  // The action row.
  // The start-up benchmark waits for the first drawing of this button (element timing).
  const btnStart = el('button', {
    id: 'btn-start',
    class: 'btn primary',
    text: '开始超分',
    attrs: { elementtiming: 'first-screen' },
  });
  const btnStop = el('button', {
    id: 'btn-stop',
    class: 'btn danger',
    text: '停止',
    attrs: { disabled: true },
  });
  const btnClear = el('button', { id: 'btn-clear', class: 'btn ghost', text: '清空' });
  const tokTotal = el('span', { id: 'tok-total', class: 'tokcount tok-total' });
  const pickExample = el(
    'select',
    { id: 'pick-example', class: 'input pick', attrs: { title: PICKER_TOOLTIP } },
    ...PICKER_ENTRIES.map((entry) => el('option', { text: entry.text, attrs: { value: entry.value } })),
  );
  const notice = el('div', { id: 'finish-notice', class: 'notice', attrs: { hidden: true } });
  const tokOut = el('span', { id: 'tok-out', class: 'tokcount' });
  const out = el('pre', { id: 'out-text', class: 'output', attrs: { 'aria-live': 'polite' } });
  const output = createOutputArea(out, ctx.window);

  // The notice line.
  const showNotice = (text: string) => {
    setText(notice, text);
    notice.hidden = false;
  };
  const hideNotice = () => {
    setText(notice, '');
    notice.hidden = true;
  };

  const hollowBox = createHollowBox(ctx, {
    skel: skel.input,
    showNotice,
    hideNotice,
    scheduleTokenCount: () => scheduleTokenCount(),
  });
  const runTools = createRunToolsBox(ctx, {
    skeleton: () => skel.input.value,
    startRerun: (pending) => startRerun(pending),
    selfTest: () => selfTest(),
  });
  const root = ctx.document.createDocumentFragment();
  root.append(
    hollowBox.card,
    el('div', { class: 'inputs' }, p1.block, p2.block, skel.block),
    el(
      'div',
      { class: 'actions run-actions' },
      btnStart,
      btnStop,
      btnClear,
      tokTotal,
      runTools.estimate,
      pickExample,
    ),
    notice,
    runTools.continueRow,
    el(
      'div',
      { class: 'out-head' },
      el('span', { id: 'lab-out', class: 'lab', text: '输出' }),
      tokOut,
      runTools.speed,
    ),
    out,
    runTools.panel,
  );
  hollowBox.addTool(runTools.selfTestButton);
  Object.assign(ctx.els, {
    taP1: p1.input,
    taP2: p2.input,
    taSkel: skel.input,
    tokP1: p1.counter,
    tokP2: p2.counter,
    tokSkel: skel.counter,
    btnInsert3,
    btnInsert1,
    btnStart,
    btnStop,
    btnClear,
    tokTotal,
    pickExample,
    notice,
    tokOut,
    out,
  });

  // The token count of the inputs: one request 400 ms after the last change.
  let countTimer: TimerHandle | null = null;
  const countInputs = async () => {
    const answer = await api.tokenizeParts(p1.input.value, p2.input.value, skel.input.value);
    const shown = inputCounts(answer);
    runTools.promptCounted(typeof answer?.prompt_tokens === 'number' ? answer.prompt_tokens : null);
    if (!shown) return;
    inputs.forEach((input, i) => {
      setText(input.counter, shown.inputs[i]);
      input.counter.classList.toggle('over', shown.over);
    });
    setText(tokTotal, shown.total);
    tokTotal.classList.toggle('over', shown.over);
  };
  const scheduleTokenCount = () => {
    if (countTimer !== null) timers.clearTimeout(countTimer);
    countTimer = timers.setTimeout(() => {
      countTimer = null;
      void countInputs();
    }, TOKEN_COUNT_DELAY_MS);
  };

  function insertSlotLines(lines: number) {
    const input = skel.input;
    const inserted = insertSlots(input.value, input.selectionStart, input.selectionEnd, lines);
    input.value = inserted.text;
    input.setSelectionRange(inserted.caret, inserted.caret);
    input.focus();
    scheduleTokenCount();
  }

  // The run.
  const setStreaming = (flag: boolean) => {
    btnStart.disabled = flag;
    btnStop.disabled = !flag;
  };
  const runPane: RunPane = {
    inputs: () => ({ p1: p1.input.value, p2: p2.input.value, skel: skel.input.value }),
    setOutput: output.set,
    setFinalOutput: output.setNow,
    showNotice,
    hideNotice,
    setStreaming,
    showOutputTokens: (count) => setText(tokOut, outputCountText(count)),
  };
  const keyLabel = () => textOrEmpty(state.me?.label);
  const saver = createSaver({
    store,
    key: () => store.key(),
    keyLabel,
    transport,
    clock,
    toast,
    refreshResults: () => void actions.refreshResults(false),
  });
  // A manuscript's chapter in the inputs: the members its saves carry, and a run started for it
  // that waits for its end and its first save.
  let chapterExtras: ResultExtras | null = null;
  let awaitingEnd: ((ended: RunEnded) => void) | null = null;
  let lastEnd: SseEnd | null = null;
  let firstSave: Promise<boolean> = Promise.resolve(false);
  const tools = runTools.tools;
  const observer: RunObserver = {
    gate: (now) => tools.gate(now),
    started: (inputs, at) => tools.started(inputs, at),
    text: (record, at) => tools.text(record, at),
    ending(record) {
      const amendment = tools.ending(record);
      if (!chapterExtras) return amendment;
      return { ...amendment, extras: { ...amendment.extras, ...chapterExtras } };
    },
    ended(record, snapshot) {
      tools.ended(record, snapshot);
      const settle = awaitingEnd;
      awaitingEnd = null;
      const end = lastEnd;
      const save = snapshot ? firstSave : Promise.resolve(false);
      if (settle) void save.then((saved) => settle({ record, end, snapshot, saved }));
    },
  };
  const run = createRun({
    state,
    pane: runPane,
    api,
    transport: {
      stream(request) {
        lastEnd = null;
        return transport.stream({
          ...request,
          onEnd: (end) => {
            lastEnd = end;
            request.onEnd(end);
          },
        });
      },
      cancel: (id) => transport.cancel(id),
    },
    clock,
    logout: () => actions.logout(),
    saver: {
      snapshot: saver.snapshot,
      write(snapshot, options) {
        const written = saver.write(snapshot, options);
        if (!options?.silent) firstSave = written;
        return written;
      },
    },
    observer,
  });

  const clearResult = () => {
    output.clear();
    hideNotice();
    run.forget();
    actions.clearOpened();
  };
  const clear = () => {
    const empty =
      [p1, p2, skel].every((input) => isBlank(input.input.value)) &&
      hollowBox.isBlank() &&
      output.text() === '';
    if (empty) {
      toast('已经是空的');
      return;
    }
    // A run still streaming ends first, so what has arrived is saved before the page forgets it.
    if (state.streaming) run.stopContinue();
    for (const input of [p1.input, p2.input, skel.input]) input.value = '';
    chapterExtras = null;
    hollowBox.clear();
    clearResult();
    scheduleTokenCount();
    toast('已清空');
  };

  const targets: ExampleTargets = {
    p1: p1.input,
    p2: p2.input,
    skel: skel.input,
    picker: pickExample,
    toast,
    scheduleTokenCount,
  };

  // A rerun of part of a saved result: its inputs with the skeleton of the part, counted, shown
  // and sent.
  const startRerun = (pending: PendingRerun) => {
    chapterExtras = null;
    runTools.tools.armRerun(pending);
    p1.input.value = pending.inputs.p1;
    p2.input.value = pending.inputs.p2;
    skel.input.value = pending.plan.skel;
    scheduleTokenCount();
    actions.setTab('continue');
    startContinue();
  };
  // The self-test: hollow the chapter in the box, send its skeleton, score what comes back.
  const selfTest = () => {
    const hollowed = hollowBox.transfer();
    if (!hollowed) return;
    runTools.tools.armSelfTest(hollowed);
    actions.setTab('continue');
    startContinue();
  };

  const fillInputs = (chapter: ChapterInputs, extras: ResultExtras) => {
    p1.input.value = chapter.p1;
    p2.input.value = chapter.p2;
    chapterExtras = extras;
    if ('skel' in chapter) skel.input.value = chapter.skel;
    else hollowBox.fill(chapter.hollow);
    scheduleTokenCount();
    actions.setTab('continue');
  };
  const runWith = (inputs: RunInputs, extras: ResultExtras): Promise<ChapterRun> => {
    if (state.streaming) return Promise.resolve(refusedRun(RUN_IN_PROGRESS));
    p1.input.value = inputs.p1;
    p2.input.value = inputs.p2;
    skel.input.value = inputs.skel;
    chapterExtras = extras;
    scheduleTokenCount();
    return new Promise((resolve) => {
      awaitingEnd = (ended) => resolve(chapterRun(ended));
      startContinue();
      if (state.streaming) return;
      // The run's checks held the start back and said why in the notice line.
      awaitingEnd = null;
      resolve(refusedRun(notice.hidden ? RUN_NOT_STARTED : (notice.textContent ?? '')));
    });
  };

  Object.assign(actions, {
    fillInputs,
    runWith,
    stopRun: stopContinue,
    startRerun,
    writeResult: (snapshot: ResultSnapshot) => saver.write(snapshot),
    seedExample: () =>
      seedFirstStart(targets, ctx.storage).then(
        () => undefined,
        (error: unknown) => toast(loadFailedToast(error), 'err'),
      ),
    scheduleTokenCount,
    refreshRunControls() {
      if (!state.streaming) btnStart.disabled = store.key() === '';
      if (store.key() !== '') {
        if (notice.textContent === NOTICE_NO_KEY) hideNotice();
      } else if (notice.hidden && !state.streaming) {
        showNotice(NOTICE_NO_KEY);
      }
    },
  } satisfies Pick<
    PaneActions,
    | 'fillInputs'
    | 'runWith'
    | 'stopRun'
    | 'startRerun'
    | 'writeResult'
    | 'seedExample'
    | 'scheduleTokenCount'
    | 'refreshRunControls'
  >);

  // The controls.
  btnStart.addEventListener('click', startContinue);
  btnStop.addEventListener('click', stopContinue);
  btnClear.addEventListener('click', clear);
  pickExample.addEventListener('change', () => {
    chapterExtras = null;
    void choosePreset(targets);
  });
  for (const { input } of inputs) {
    input.addEventListener('input', scheduleTokenCount);
    input.addEventListener('keydown', (event) => {
      // Ctrl+Enter starts a run as the button would, and only when the button could.
      if (event.key === 'Enter' && event.ctrlKey && !event.isComposing) {
        event.preventDefault();
        if (!btnStart.disabled) startContinue();
      }
    });
  }
  // An Esc that ends an input method's composition belongs to the input method, not to the run.
  ctx.document.addEventListener('keydown', (event) => {
    if (event.key === 'Escape' && !event.isComposing && state.streaming) stopContinue();
  });

  return { root };
}
