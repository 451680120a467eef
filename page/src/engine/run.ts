// One super-resolution run: the checks before sending, the streamed request to /v1/continue, the
// chunks folded into the stream record and shown as they arrive, the end and the stop, the cost
// look-up, and the automatic save of what arrived.
import { withPlainCause } from '../bridge/desktop';
import type { SseEnd, StreamRequest, Transport } from '../bridge/transport';
import { member, type ApiClient } from '../api/client';
import type { Clock } from '../time/clock';
import { apiErrorText } from '../api/errors';
import { trimWhiteSpace } from '../text/whitespace';
import type { ResultExtras } from './extras';
import type { ResultSnapshot, RunInputs, Saver } from './record';
import { hasSlot } from './skeleton';
import { retryAfterOf } from './start-guard';
import {
  cleanHttpError,
  createSseParser,
  createStreamRecord,
  readFrame,
  type SseParser,
  type StreamRecord,
} from './sse';

// The output limit as the page names it; the service decides where to cut.
export const OUTPUT_LIMIT = 8192;
export const NO_SLOT_CONFIRM_MS = 8000;
export const COST_MATCH_WINDOW_MS = 300000;
export const OUTPUT_COUNT_INTERVAL_MS = 800;

export const NOTICE_MISSING_INPUT = '三段式缺一不可：第N-2章、第N-1章、第N章骨架 都要填。';
export const NOTICE_NO_SLOT = '骨架里没有【】，模型只会原样返回；再点一次「开始超分」仍可发。';
export const NOTICE_KEY_IN_URL = '内部错误：凭证出现在URL中，已中止。';
export const NOTICE_TRUNCATED = `已达 ${OUTPUT_LIMIT} 上限被截断`;
export const NOTICE_STOPPED = '已停止（已生成的部分会按实际用量计费）';
const NOTICE_ERROR = '生成中断（finish=error）';

// Whether a notice reports a failure (shown as an error) rather than a condition of the run.
export function isErrorNotice(text: string): boolean {
  return text.startsWith(NOTICE_ERROR) || text === NOTICE_KEY_IN_URL;
}

// What the run holds of its latest start, read-only to everyone else; the automatic save is built
// from it.
export interface RunFacts {
  // From the start of a run on; null before the first.
  record: StreamRecord | null;
  inputs: RunInputs | null;
  startedAt: number | null;
  lastCost: number | null;
}

// What the run needs of the super-resolution pane.
export interface RunPane {
  inputs(): RunInputs;
  // Replaces the output area's whole text, keeping the reader at the end if they were there.
  setOutput(text: string): void;
  // The same at once, for the finished run's text.
  setFinalOutput(text: string): void;
  // A text after a line feed is the notice's details.
  showNotice(text: string): void;
  // Hides the notice line and empties it.
  hideNotice(): void;
  // The buttons of the running and the idle state.
  setStreaming(flag: boolean): void;
  showOutputTokens(count: number): void;
  // A notice that refuses this start before anything is sent (the prompt counted over the
  // limit, a wait the service asked for), or null.
  refusal(inputs: RunInputs): string | null;
  // The service refused the stream with 429 and asked to wait this many seconds.
  rateLimited(seconds: number): void;
}

// How the automatic save differs from the run's own text: a rerun's part put into the earlier
// chapter (with that chapter's inputs), and members added by the tools.
export interface SaveAmendment {
  text?: string;
  inputs?: RunInputs;
  extras?: ResultExtras;
}

// Tools that ride along with a run: they may hold a start for a confirmation, follow the text
// as it arrives, and add to what the automatic save writes.
export interface RunObserver {
  // A notice that holds this start back, or null to let it go.
  gate(now: number): string | null;
  started(inputs: RunInputs, at: number): void;
  text(record: StreamRecord, at: number): void;
  // At the end, before the automatic save is built: what it should write differently.
  ending(record: StreamRecord): SaveAmendment;
  // Once the automatic save has begun; the snapshot is null when there was no output to save.
  ended(record: StreamRecord, snapshot: ResultSnapshot | null): void;
}

export interface RunDeps {
  // The page's flag of a run in progress; only the run writes it.
  state: { streaming: boolean };
  pane: RunPane;
  api: Pick<ApiClient, 'streamRequest' | 'requests' | 'tokenize' | 'store'>;
  transport: Pick<Transport, 'stream' | 'cancel'>;
  clock: Clock;
  random?: () => number;
  logout(): void;
  saver: Pick<Saver, 'snapshot' | 'write'>;
  observer?: RunObserver;
}

export interface Run {
  // Sends the pane's inputs, or the texts given (a rerun sends a skeleton of its own).
  startContinue(sent?: RunInputs): void;
  stopContinue(): void;
  // Stops a run that streams, as stopContinue does, and resolves once the automatic save of the
  // latest run has finished: true when it was written or there was nothing to write, else the
  // failure's text. The window closes only on true. With no run streaming and no save under
  // way it resolves true at once: an earlier save's failure has been shown where it happened.
  stopAndSave(): Promise<true | string>;
  current(): Readonly<RunFacts>;
  // Forgets the latest run's record and cost once the page is cleared; a look-up still under
  // way then only enriches its own save.
  forget(): void;
}

export function finishNotice(record: StreamRecord | null | undefined): string {
  if (!record) return '';
  switch (record.finish) {
    case 'length':
      return NOTICE_TRUNCATED;
    case 'error':
      return record.note ? withPlainCause(`${NOTICE_ERROR}：`, record.note) : NOTICE_ERROR;
    case 'client_abort':
      return NOTICE_STOPPED;
    default:
      return '';
  }
}

// The three inputs in the order of the layout, each under its heading.
const PROMPT_PARTS = [
  ['p1', '前章1'],
  ['p2', '前章2'],
  ['skel', '骨架'],
] as const;

const promptPart = (heading: string, text: string) => `${heading}:\n${text}\n\n****${heading} END****`;

// The text form in which a saved result's input is shown and counted.
export function promptLayout(inputs: Partial<RunInputs> | null | undefined): string {
  const texts = PROMPT_PARTS.map(([field]) => inputs?.[field] ?? '');
  if (texts.every((text) => text === '')) return '';
  return PROMPT_PARTS.map(([, heading], i) => promptPart(heading, texts[i] as string)).join('\n');
}

// Where an input's text starts in that layout.
export function promptOffset(inputs: Partial<RunInputs>, field: keyof RunInputs): number {
  let offset = 0;
  for (const [each, heading] of PROMPT_PARTS) {
    if (each === field) return offset + heading.length + 2;
    offset += promptPart(heading, inputs[each] ?? '').length + 1;
  }
  return 0;
}

export function newStreamId(now: number, random: () => number): string {
  return `st-${now}-${Math.floor(random() * 1000000)}`;
}

interface RequestEntry {
  ts?: unknown;
  cost_usd?: unknown;
  prompt_tokens?: unknown;
  completion_tokens?: unknown;
}

export function createRun(deps: RunDeps): Run {
  const { state, pane, api, transport, clock, saver } = deps;
  const random = deps.random ?? Math.random;
  const facts: RunFacts = { record: null, inputs: null, startedAt: null, lastCost: null };
  let streamId: string | null = null;
  let parser: SseParser | null = null;
  // When a start without slots last asked for its confirmation; 0 when none is pending.
  let noSlotAskedAt = 0;
  // The output count is rationed over the page's whole life, not per run.
  let lastOutputCount = Number.NEGATIVE_INFINITY;
  // The latest run's automatic save: what closing the window waits for.
  let lastSave: Promise<true | string> = Promise.resolve(true);
  // The latest run's automatic save has not settled yet.
  let saving = false;

  const setStreaming = (flag: boolean) => {
    state.streaming = flag;
    pane.setStreaming(flag);
  };

  // The text of the newest count asked for.
  let countedText: string | null = null;
  const sendOutputCount = (text: string) => {
    lastOutputCount = clock.now();
    countedText = text;
    void api.tokenize([text]).then((answer) => {
      if (answer) pane.showOutputTokens(Number(answer.counts?.[0]) || 0);
    });
  };
  const countOutput = (text: string) => {
    if (clock.now() - lastOutputCount < OUTPUT_COUNT_INTERVAL_MS) return;
    sendOutputCount(text);
  };
  // The rationing can skip the last frames of a run; one count at its end makes the counter
  // agree with the finished output instead of trailing it.
  const countFinalOutput = (text: string) => {
    if (text !== '' && text !== countedText) sendOutputCount(text);
  };

  // The notice of how the run ended, if it says anything; whether it did.
  const showFinish = (record: StreamRecord) => {
    const notice = finishNotice(record);
    if (notice) pane.showNotice(notice);
    return notice !== '';
  };

  const handleFrame = (record: StreamRecord, data: string) => {
    if (readFrame(record, data).kind === 'text') {
      deps.observer?.text(record, clock.now());
      pane.setOutput(record.text);
      countOutput(record.text);
    }
    showFinish(record);
  };

  // Fills the cost and, when the stream gave none, the usage from the newest entry of the
  // request history, if it lies within five minutes of now. The finished run's own snapshot is
  // enriched and saved again; the page's state only while it still holds this run's record.
  const lookUpCost = async (
    record: StreamRecord,
    snapshot: ResultSnapshot | null,
    firstSave: Promise<boolean>,
  ) => {
    let answer: unknown;
    try {
      answer = await api.requests(1);
    } catch {
      // The cost is extra information; without it the result stays as it was saved.
      return;
    }
    const list = member(answer, 'requests');
    const entry = (Array.isArray(list) ? list[0] : undefined) as RequestEntry | undefined;
    if (!entry || typeof entry !== 'object' || !entry.ts) return;
    const at = Date.parse(String(entry.ts));
    if (!Number.isFinite(at) || Math.abs(clock.now() - at) > COST_MATCH_WINDOW_MS) return;
    const cost = Number(entry.cost_usd);
    const usage = {
      prompt_tokens: entry.prompt_tokens,
      completion_tokens: entry.completion_tokens,
    };
    if (facts.record === record) {
      facts.lastCost = cost;
      if (!record.usage) record.usage = usage;
    }
    if (!snapshot) return;
    snapshot.lastCost = cost;
    const addsUsage = snapshot.stream !== null && !snapshot.stream.usage;
    if (addsUsage) (snapshot.stream as StreamRecord).usage = usage;
    if ((Number.isFinite(cost) || addsUsage) && (await firstSave)) {
      await saver.write(snapshot, { auto: true, silent: true });
    }
  };

  const runEnd = (end: SseEnd | null | undefined) => {
    if (!state.streaming) return;
    // The record exists from the start of a run to its end.
    const record = facts.record as StreamRecord;
    const error = end?.error;
    const failed = typeof error === 'string' && error !== '';
    if (failed) {
      if (record.finish === '') record.finish = 'error';
      if (record.note === '') record.note = cleanHttpError(error);
    }
    if (!showFinish(record) && record.truncated) pane.showNotice(NOTICE_TRUNCATED);

    setStreaming(false);
    streamId = null;
    parser = null;
    countFinalOutput(record.text);
    const wait = failed ? retryAfterOf(String(error)) : null;
    if (wait !== null) pane.rateLimited(wait);

    const amendment = deps.observer?.ending(record) ?? {};
    let snapshot: ResultSnapshot | null = null;
    if (record.text !== '') {
      snapshot = saver.snapshot({ ...facts, text: amendment.text ?? record.text });
      if (amendment.inputs) snapshot.inputs = { ...amendment.inputs };
      if (amendment.extras) snapshot.extras = { ...snapshot.extras, ...amendment.extras };
    }
    // What is saved is what the reader sees.
    pane.setFinalOutput(snapshot?.text ?? record.text);
    let failure: string | null = null;
    const firstSave = snapshot
      ? saver.write(snapshot, { auto: true, failed: (text) => (failure = text) })
      : Promise.resolve(false);
    saving = true;
    lastSave = firstSave.then(() => {
      saving = false;
      return failure ?? true;
    });
    deps.observer?.ended(record, snapshot);
    if (record.costUsd === null && api.store.key() !== '') {
      void lookUpCost(record, snapshot, firstSave);
    }
  };

  const onChunk = (id: string, chunk: string) => {
    if (streamId !== id) return;
    const record = facts.record as StreamRecord;
    for (const data of (parser as SseParser).push(chunk)) handleFrame(record, data);
  };

  const onEnd = (id: string, end: SseEnd | null | undefined) => {
    if (streamId !== id) return;
    const record = facts.record as StreamRecord;
    for (const data of (parser as SseParser).flush()) handleFrame(record, data);
    runEnd(end ?? {});
  };

  const stopContinue = () => {
    if (!state.streaming || streamId === null) return;
    const record = facts.record as StreamRecord;
    if (record.finish === '') record.finish = 'client_abort';
    transport.cancel(streamId).catch(() => {
      // The stream's task may already be gone; the run ends here either way.
    });
    showFinish(record);
    runEnd({});
  };

  return {
    startContinue(sent) {
      if (state.streaming) return;
      const key = api.store.key();
      if (key === '') {
        deps.logout();
        return;
      }
      const raw = sent ?? pane.inputs();
      const inputs: RunInputs = {
        p1: trimWhiteSpace(raw.p1 ?? ''),
        p2: trimWhiteSpace(raw.p2 ?? ''),
        skel: trimWhiteSpace(raw.skel ?? ''),
      };
      if (inputs.p1 === '' || inputs.p2 === '' || inputs.skel === '') {
        pane.showNotice(NOTICE_MISSING_INPUT);
        return;
      }
      const refused = pane.refusal(inputs);
      if (refused !== null) {
        pane.showNotice(refused);
        return;
      }
      if (!hasSlot(inputs.skel)) {
        const now = clock.now();
        if (noSlotAskedAt === 0 || now - noSlotAskedAt > NO_SLOT_CONFIRM_MS) {
          noSlotAskedAt = now;
          pane.showNotice(NOTICE_NO_SLOT);
          return;
        }
      }
      noSlotAskedAt = 0;
      const held = deps.observer?.gate(clock.now()) ?? null;
      if (held !== null) {
        pane.showNotice(held);
        return;
      }

      const service = api.streamRequest('/v1/continue', {
        p1: inputs.p1,
        p2: inputs.p2,
        skel: inputs.skel,
        stream: true,
      });
      if (service.url.includes(key)) {
        pane.showNotice(NOTICE_KEY_IN_URL);
        return;
      }

      facts.record = createStreamRecord();
      facts.inputs = inputs;
      facts.lastCost = null;
      facts.startedAt = clock.now();
      parser = createSseParser();
      const id = newStreamId(clock.now(), random);
      streamId = id;

      pane.setOutput('');
      pane.hideNotice();
      setStreaming(true);
      deps.observer?.started(inputs, facts.startedAt);

      const request: StreamRequest = {
        id,
        url: service.url,
        headers: service.headers,
        body: service.body ?? '',
        onChunk: (chunk) => onChunk(id, chunk),
        onEnd: (end) => onEnd(id, end),
      };
      if (service.proxy !== undefined) request.proxy = service.proxy;
      transport.stream(request).catch((reason: unknown) => {
        if (streamId === id) runEnd({ error: apiErrorText(reason) });
      });
    },

    stopContinue,

    stopAndSave() {
      const streaming = state.streaming;
      stopContinue();
      // A save that has settled was shown already (its failure too): it no longer holds a close.
      return streaming || saving ? lastSave : Promise.resolve(true);
    },

    current: () => facts,

    forget() {
      facts.record = null;
      facts.lastCost = null;
    },
  };
}
