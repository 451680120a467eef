// The "超分" tab: the hollowing box, the three inputs with their counters and slot tools, the run
// buttons, the preset picker, the notice line and the output area that fills while a run
// streams. The run itself, the save and the presets are the engine's; this wires them to the page
// and offers the other panes a rerun of part of a saved result (`startRerun`).
import { createRun, isErrorNotice, type RunPane } from '../../../engine/run';
import { createRunToolsBox } from './run-tools';
import { createSaver, type ResultSnapshot } from '../../../engine/record';
import { insertSlots } from '../../../engine/slot-insert';
import {
  charCountText,
  inputCounts,
  outputCountText,
  TOKEN_COUNT_DELAY_MS,
  writerChars,
} from '../../../engine/token-counts';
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
import type { Pane, PaneActions, PaneContext, TimerHandle } from '../../context';
import { el, setText } from '../../dom';
import { createHollowBox } from './hollow-box';
import { makeFoldable } from './hollow-fold';
import { createOutputArea } from './output-area';
import { createRunView } from './run-view';

export { NOTICE_NO_CHAPTER } from './hollow-box';
export const NOTICE_NO_KEY = '先在“设置”里填API Key。';
export const START_TOOLTIP = '开始超分（在三个输入框里按 Ctrl+Enter 也可）';
export const STOP_TOOLTIP = '停止生成（Esc）';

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
    // The writer's unit beside the model's.
    const chars = el('span', { id: 'chars-ta-' + name, class: 'tokcount charcount' });
    const block = el(
      'div',
      { class: 'tblock' },
      el(
        'div',
        { class: 'tblock-head' },
        el('label', { id: 'lab-ta-' + name, class: 'lab', text: label, attrs: { for: 'ta-' + name } }),
        tools,
        chars,
        counter,
      ),
      input,
    );
    return { input, counter, chars, block };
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
    attrs: { elementtiming: 'first-screen', title: START_TOOLTIP },
  });
  const btnStop = el('button', {
    id: 'btn-stop',
    class: 'btn danger',
    text: '停止',
    attrs: { disabled: true, title: STOP_TOOLTIP },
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
  // Not a live region: a screen reader would read out every piece as it streams in; the run
  // view's status line tells the start and the end instead.
  const out = el('pre', { id: 'out-text', class: 'output', attrs: { 'aria-live': 'off' } });
  const output = createOutputArea(out, ctx.window);

  // The notice line.
  const showNotice = (text: string) => {
    setText(notice, text);
    notice.classList.toggle('err', isErrorNotice(text));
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
  makeFoldable(hollowBox.card, store);
  const runActions = el(
    'div',
    { class: 'actions run-actions' },
    btnStart,
    btnStop,
    btnClear,
    tokTotal,
    runTools.estimate,
    pickExample,
  );
  const runView = createRunView({ scroller: ctx.els.main, top: runActions, out });
  const root = ctx.document.createDocumentFragment();
  root.append(
    hollowBox.card,
    el('div', { class: 'inputs' }, p1.block, p2.block, skel.block),
    runActions,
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
    runView.status,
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
    for (const input of inputs) setText(input.chars, charCountText(writerChars(input.input.value)));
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
    actions.showRunning(flag);
    if (flag) runView.started();
    else runView.ended(notice.hidden ? '' : textOrEmpty(notice.textContent), output.text());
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
  const run = createRun({
    state,
    pane: runPane,
    api,
    transport,
    clock,
    logout: () => actions.logout(),
    saver,
    observer: runTools.tools,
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

  Object.assign(actions, {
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
    'startRerun' | 'writeResult' | 'seedExample' | 'scheduleTokenCount' | 'refreshRunControls'
  >);

  // The controls.
  btnStart.addEventListener('click', startContinue);
  btnStop.addEventListener('click', stopContinue);
  btnClear.addEventListener('click', clear);
  pickExample.addEventListener('change', () => void choosePreset(targets));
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
