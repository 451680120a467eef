// The "超分" tab: the hollowing box, the three inputs with their counters and slot tools, the run
// buttons, the preset picker, the notice line and the output area that fills while a run
// streams. The run itself, the save and the presets are the engine's; this wires them to the page.
import { createRun, type RunPane } from '../../engine/run';
import { createRunToolsBox } from '../boxes/run-tools';
import { createSaver, type ResultSnapshot } from '../../engine/record';
import { hollow, type HollowResult } from '../../engine/skeleton';
import type { PendingRerun } from '../../engine/runtools';
import { insertSlots } from '../../engine/slot-insert';
import {
  hollowStatText,
  inputCounts,
  outputCountText,
  TOKEN_COUNT_DELAY_MS,
  transferToast,
} from '../../engine/token-counts';
import {
  choosePreset,
  fillExample,
  loadFailedToast,
  seedFirstStart,
  type ExampleTargets,
} from '../../presets/fill';
import { PICKER_ENTRIES, PICKER_TOOLTIP, SKELETON_PLACEHOLDER } from '../../presets/presets';
import { isBlank } from '../../text/whitespace';
import { sbox } from '../components';
import type { Pane, PaneContext, TimerHandle } from '../context';
import { el, setChildren, setText } from '../dom';
import { createOutputArea } from './output-area';

export const NOTICE_NO_KEY = '先在“设置”里填API Key。';
export const NOTICE_NO_CHAPTER = '先把整章正文贴进上面的框。';

export function createContinuePane(ctx: PaneContext): Pane {
  const { state, api, store, actions, toast, timers, transport, clock } = ctx;

  const textArea = (id: string, classes: string, rows: number, placeholder?: string) =>
    el('textarea', {
      id,
      class: classes,
      attrs: { rows, spellcheck: 'false', placeholder },
    });

  // The hollowing box.
  const taHollow = textArea(
    'ta-hollow',
    'ta ta-hollow',
    8,
    '整章正文，附带标题，参考“第N章的4n+1行”的预设',
  );
  const btnHollow = el('button', { id: 'btn-hollow', class: 'btn primary', text: '挖洞' });
  const btnHollowToSkel = el('button', {
    id: 'btn-hollow-to-skel',
    class: 'btn ghost',
    text: '传输至骨架',
    attrs: { disabled: true },
  });
  const hollowStat = el('span', { id: 'hollow-stat', class: 'tokcount hollow-stat' });
  const hollowPreview = el('div', { id: 'hollow-preview', class: 'hollow-preview' });
  const hollowCard = sbox(
    '对此章节不满意？仅保留四分之一内容以准备超分',
    { id: 'hollow-card' },
    taHollow,
    el('div', { class: 'actions hollow-actions' }, btnHollow, btnHollowToSkel, hollowStat),
    hollowPreview,
  );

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

  const runTools = createRunToolsBox(ctx, output);
  const root = ctx.document.createDocumentFragment();
  root.append(
    hollowCard,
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
  btnHollowToSkel.after(runTools.selfTestButton);
  Object.assign(ctx.els, {
    hollowCard,
    taHollow,
    btnHollow,
    btnHollowToSkel,
    hollowStat,
    hollowPreview,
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

  // The notice line.
  const showNotice = (text: string) => {
    setText(notice, text);
    notice.hidden = false;
  };
  const hideNotice = () => {
    setText(notice, '');
    notice.hidden = true;
  };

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

  // Hollowing.
  const forgetHollow = () => {
    state.hollow = null;
    btnHollowToSkel.disabled = true;
  };
  const hollowBox = (): HollowResult | null => {
    if (isBlank(taHollow.value)) {
      showNotice(NOTICE_NO_CHAPTER);
      setChildren(hollowPreview);
      forgetHollow();
      return null;
    }
    const result = hollow(taHollow.value);
    state.hollow = result;
    setChildren(
      hollowPreview,
      ...result.rows.map((row) =>
        el('div', { class: ['hollow-line', row.hole ? 'hole' : 'keep'], text: row.text }),
      ),
    );
    btnHollowToSkel.disabled = false;
    setText(hollowStat, hollowStatText(result));
    notice.hidden = true;
    return result;
  };
  const transferHollow = () => {
    const result = state.hollow ?? hollowBox();
    if (!result) return;
    skel.input.value = result.text;
    scheduleTokenCount();
    skel.input.focus();
    toast(transferToast(result));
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
    state.streaming = flag;
    btnStart.disabled = flag;
    btnStop.disabled = !flag;
  };
  const runPane: RunPane = {
    inputs: () => ({ p1: p1.input.value, p2: p2.input.value, skel: skel.input.value }),
    outputText: output.text,
    setOutput: output.set,
    showNotice,
    hideNotice,
    setStreaming,
    showOutputTokens: (count) => setText(tokOut, outputCountText(count)),
  };
  const keyLabel = () => {
    const label = state.me?.label;
    return typeof label === 'string' ? label : '';
  };
  const saver = createSaver({
    outputText: runPane.outputText,
    state,
    store,
    key: () => state.key,
    keyLabel,
    transport,
    clock,
    toast,
    refreshResults: () => void actions.refreshResults?.(false),
  });
  const run = createRun({
    state,
    pane: runPane,
    api,
    transport,
    clock,
    key: () => state.key,
    logout: () => actions.logout?.(),
    saver,
    observer: runTools.tools,
  });

  const clearResult = () => {
    output.clear();
    hideNotice();
    state.stream = null;
    state.lastCost = null;
    actions.clearOpened?.();
  };
  const clear = () => {
    const empty =
      [p1, p2, skel].every((input) => isBlank(input.input.value)) &&
      isBlank(taHollow.value) &&
      output.text() === '';
    if (empty) {
      toast('已经是空的');
      return;
    }
    // A run still streaming ends first, so what has arrived is saved before the page forgets it.
    if (state.streaming) run.stopContinue();
    for (const input of [p1.input, p2.input, skel.input, taHollow]) input.value = '';
    forgetHollow();
    setText(hollowStat, '');
    setChildren(hollowPreview);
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

  Object.assign(actions, {
    startContinue: run.startContinue,
    armRerun: runTools.tools.armRerun,
    startRerun(pending: PendingRerun) {
      runTools.tools.armRerun(pending);
      p1.input.value = pending.inputs.p1;
      p2.input.value = pending.inputs.p2;
      skel.input.value = pending.plan.skel;
      scheduleTokenCount();
      actions.setTab('continue');
      run.startContinue();
    },
    stopContinue: run.stopContinue,
    saveResult: saver.save,
    writeResult: (snapshot: ResultSnapshot) => saver.write(snapshot),
    clearResult,
    fillExample: (withToast = false, position?: number) => fillExample(targets, withToast, position),
    seedExample: () =>
      seedFirstStart(targets, ctx.storage).then(
        () => undefined,
        (error: unknown) => toast(loadFailedToast(error), 'err'),
      ),
    scheduleTokenCount,
    refreshRunControls() {
      if (!state.streaming) btnStart.disabled = state.key === '';
      if (state.key !== '') {
        if (notice.textContent === NOTICE_NO_KEY) hideNotice();
      } else if (notice.hidden && !state.streaming) {
        showNotice(NOTICE_NO_KEY);
      }
    },
  } satisfies Pick<
    Required<PaneContext['actions']>,
    | 'startContinue'
    | 'armRerun'
    | 'startRerun'
    | 'stopContinue'
    | 'saveResult'
    | 'writeResult'
    | 'clearResult'
    | 'fillExample'
    | 'seedExample'
    | 'scheduleTokenCount'
    | 'refreshRunControls'
  >);

  // The controls.
  btnHollow.addEventListener('click', () => void hollowBox());
  btnHollowToSkel.addEventListener('click', transferHollow);
  btnStart.addEventListener('click', () => actions.startContinue?.());
  btnStop.addEventListener('click', () => actions.stopContinue?.());
  btnClear.addEventListener('click', clear);
  pickExample.addEventListener('change', () => void choosePreset(targets));
  for (const { input } of inputs) {
    input.addEventListener('input', scheduleTokenCount);
    input.addEventListener('keydown', (event) => {
      // Ctrl+Enter starts a run as the button would, and only when the button could.
      if (event.key === 'Enter' && event.ctrlKey && !event.isComposing) {
        event.preventDefault();
        if (!btnStart.disabled) actions.startContinue?.();
      }
    });
  }
  // An Esc that ends an input method's composition belongs to the input method, not to the run.
  ctx.document.addEventListener('keydown', (event) => {
    if (event.key === 'Escape' && !event.isComposing && state.streaming) actions.stopContinue?.();
  });

  return { root };
}
