// The "超分" tab: the hollowing box, the three inputs with their counters and slot tools, the run
// buttons, the preset picker, the notice line and the output area that fills while a run
// streams. The run itself, the save and the presets are the engine's; this wires them to the page
// and offers the other panes a rerun of part of a saved result (`startRerun`).
import type { SseEnd } from '../../../bridge/transport';
import type { ResultExtras } from '../../../engine/extras';
import { createRun, isErrorNotice, type RunObserver, type RunPane } from '../../../engine/run';
import { createRunToolsBox } from './run-tools';
import { createSaver, type ResultSnapshot, type RunInputs } from '../../../engine/record';
import { chapterRun, refusedRun, type ChapterRun, type RunEnded } from '../../../manuscript/outcome';
import { hollow } from '../../../engine/skeleton';
import { confirmText, createUndo, replacesUnsaved, sameInputs, undoneToast } from '../../../engine/undo';
import { insertSlots } from '../../../engine/slot-insert';
import {
  charCountText,
  inputCounts,
  outputCountText,
  TOKEN_COUNT_DELAY_MS,
  writerChars,
} from '../../../engine/token-counts';
import { sentInputs } from '../../../engine/rerun';
import type { PendingRerun } from '../../../engine/runtools';
import {
  limitRefusal,
  retryNotice,
  secondsLeft,
  type PromptCount,
} from '../../../engine/start-guard';
import {
  choosePreset,
  loadFailedToast,
  seedFirstStart,
  type ExampleTargets,
} from '../../../presets/fill';
import { PICKER_ENTRIES, PICKER_TOOLTIP, SKELETON_PLACEHOLDER } from '../../../presets/presets';
import { textOrEmpty } from '../../../text/values';
import { isBlank, trimWhiteSpace } from '../../../text/whitespace';
import type {
  ChapterInputs,
  Pane,
  PaneActions,
  PaneContext,
  TimerHandle,
  ToastAction,
} from '../../context';
import { el, setText } from '../../dom';
import { createConfirmBox } from './confirm-box';
import { createHollowBox } from './hollow-box';
import { makeFoldable } from './hollow-fold';
import { createOutputArea } from './output-area';
import { createRunView } from './run-view';

export { NOTICE_NO_CHAPTER } from './hollow-box';
export const NOTICE_NO_KEY = '先在“设置”里填API Key。';
export const RUN_IN_PROGRESS = '已有一次超分在进行';
export const RUN_NOT_STARTED = '超分没有开始';
export const START_TOOLTIP = '开始超分（在三个输入框里按 Ctrl+Enter 也可）';
export const STOP_TOOLTIP = '停止生成（Esc）';

export const RERUN_INPUTS_TOAST = '输入框已换成要重写的那次成果的输入';

function isTextField(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false;
  const tag = target.tagName;
  return tag === 'TEXTAREA' || tag === 'INPUT' || tag === 'SELECT' || (target as HTMLElement).isContentEditable;
}

export function createContinuePane(ctx: PaneContext): Pane {
  const { state, api, store, actions, toast, timers, transport, clock } = ctx;
  // The pane's own operations; the shared table gets only what others call.
  const startContinue = () => {
    confirm.dismiss();
    run.startContinue();
  };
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
    replacing: (label) => remember(label),
    edited: () => undo.forget(),
  });
  const confirm = createConfirmBox(ctx);
  const runTools = createRunToolsBox(ctx, {
    skeleton: () => skel.input.value,
    startRerun: (pending) => startRerun(pending),
    selfTest: () => selfTest(),
    markOutput: (start, end) => output.mark(start, end),
    showNotice: (text) => showNotice(text),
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
    confirm.root,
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
  // The latest count, with the texts it counted, for the start's check of the limit.
  let promptCount: PromptCount | null = null;
  const countInputs = async () => {
    for (const input of inputs) setText(input.chars, charCountText(writerChars(input.input.value)));
    const texts = { p1: p1.input.value, p2: p2.input.value, skel: skel.input.value };
    const answer = await api.tokenizeParts(texts.p1, texts.p2, texts.skel);
    const shown = inputCounts(answer);
    const total = typeof answer?.prompt_tokens === 'number' ? answer.prompt_tokens : null;
    const limit = typeof answer?.limit === 'number' ? answer.limit : null;
    promptCount =
      total !== null && limit !== null
        ? {
            texts: {
              p1: trimWhiteSpace(texts.p1),
              p2: trimWhiteSpace(texts.p2),
              skel: trimWhiteSpace(texts.skel),
            },
            promptTokens: total,
            limit,
          }
        : null;
    // A prompt the service would refuse has no cost to estimate.
    runTools.promptCounted(shown?.over ? null : total);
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

  // The run. After a 429 the start waits, counting down in the notice line, until the time the
  // service named.
  let waitUntil: number | null = null;
  let waitShown = '';
  const waiting = () => waitUntil !== null;
  // Shows the seconds left and comes back when the next one is up.
  const tickWait = () => {
    if (waitUntil === null) return;
    const left = secondsLeft(waitUntil, clock.now());
    if (left > 0) {
      waitShown = retryNotice(left);
      showNotice(waitShown);
      timers.setTimeout(tickWait, waitUntil - clock.now() - (left - 1) * 1000);
      return;
    }
    waitUntil = null;
    if (notice.textContent === waitShown) hideNotice();
    actions.refreshRunControls();
  };
  const setStreaming = (flag: boolean) => {
    btnStart.disabled = flag || waiting();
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
    refusal(sent) {
      if (waitUntil !== null) return retryNotice(secondsLeft(waitUntil, clock.now()));
      return limitRefusal(promptCount, sent);
    },
    rateLimited(seconds) {
      waitUntil = clock.now() + seconds * 1000;
      btnStart.disabled = true;
      tickWait();
    },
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
    const undoClear = remember('清空');
    for (const input of [p1.input, p2.input, skel.input]) input.value = '';
    chapterExtras = null;
    hollowBox.clear();
    clearResult();
    scheduleTokenCount();
    toast('已清空', undefined, undoClear);
  };

  const targets: ExampleTargets = {
    p1: p1.input,
    p2: p2.input,
    skel: skel.input,
    picker: pickExample,
    toast,
    scheduleTokenCount,
  };

  // An action that replaces inputs no saved result holds and starts a paid run asks first,
  // with the estimate of what it sends.
  const boxes = (): RunInputs => ({ p1: p1.input.value, p2: p2.input.value, skel: skel.input.value });
  const guarded = (what: string, next: RunInputs, sent: RunInputs, proceed: () => void) => {
    if (!replacesUnsaved(boxes(), runTools.savedInputs(), next)) {
      proceed();
      return;
    }
    // Asked where the run will show, whichever tab the action came from.
    actions.setTab('continue');
    void runTools.estimateFor(sent).then((estimate) => confirm.ask(confirmText(what, estimate), proceed));
  };

  // A rerun of part of a saved result: the inputs show that result's own texts, the writer's,
  // and the run sends the skeleton of the part; the sent one is kept in the saved record.
  const startRerun = (pending: PendingRerun) => {
    if (state.streaming) return;
    chapterExtras = null;
    const sent = sentInputs(pending.inputs, pending.plan);
    const what = pending.kind === 'continue' ? '从此处续写' : '重写这一段';
    guarded(what, pending.inputs, sent, () => {
      if (!sameInputs(boxes(), pending.inputs)) {
        const undoInputs = remember(what);
        p1.input.value = pending.inputs.p1;
        p2.input.value = pending.inputs.p2;
        skel.input.value = pending.inputs.skel;
        toast(RERUN_INPUTS_TOAST, undefined, undoInputs);
      }
      runTools.tools.armRerun(pending);
      scheduleTokenCount();
      actions.setTab('continue');
      run.startContinue(sent);
    });
  };
  // The self-test: hollow the chapter in the box, send its skeleton, score what comes back.
  const selfTest = () => {
    if (state.streaming) return;
    if (hollowBox.isBlank()) {
      hollowBox.transfer();
      return;
    }
    const next = { ...boxes(), skel: hollow(hollowBox.text()).text };
    guarded('自测', next, next, () => {
      const hollowed = hollowBox.transfer();
      if (!hollowed) return;
      runTools.tools.armSelfTest(hollowed);
      actions.setTab('continue');
      startContinue();
    });
  };

  // One step back: the four texts as they were before the last action that replaced them.
  const undo = createUndo();
  const restore = () => {
    const step = undo.take();
    if (!step) return false;
    p1.input.value = step.texts.p1;
    p2.input.value = step.texts.p2;
    skel.input.value = step.texts.skel;
    hollowBox.restore(step.texts.hollow);
    scheduleTokenCount();
    toast(undoneToast(step.label));
    return true;
  };
  const undoAction: ToastAction = { label: '撤销', run: () => void restore() };
  function remember(label: string): ToastAction {
    undo.remember(label, { ...boxes(), hollow: hollowBox.text() });
    return undoAction;
  }

  // One step back covers the whole fill: the hollowing box takes it before it changes anything.
  const fillInputs = (chapter: ChapterInputs, extras: ResultExtras) => {
    if ('skel' in chapter) {
      remember('填入章节');
      skel.input.value = chapter.skel;
    } else {
      hollowBox.fill(chapter.hollow);
    }
    p1.input.value = chapter.p1;
    p2.input.value = chapter.p2;
    chapterExtras = extras;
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
      if (!state.streaming) btnStart.disabled = store.key() === '' || waiting();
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
    if (pickExample.value === '') return;
    chapterExtras = null;
    const undoPreset = remember('选预设');
    void choosePreset({
      ...targets,
      toast: (text, kind) => toast(text, kind, kind === 'err' ? undefined : undoPreset),
    });
  });
  for (const { input } of inputs) {
    input.addEventListener('input', scheduleTokenCount);
    input.addEventListener('input', () => undo.forget());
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
  // Ctrl+Z in a text field is the field's own undo; elsewhere it takes the pane's step back.
  ctx.document.addEventListener('keydown', (event) => {
    const isUndo = (event.ctrlKey || event.metaKey) && !event.shiftKey && !event.altKey;
    if (!isUndo || event.key.toLowerCase() !== 'z' || event.isComposing) return;
    if (isTextField(event.target)) return;
    if (restore()) event.preventDefault();
  });

  return { root };
}
