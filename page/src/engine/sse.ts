// The page's half of the service's event stream: a line parser that turns arbitrarily cut chunks
// into event data texts, the stream record that the frames are folded into, and the cleaner that
// turns the backend's text for a refused stream into the service's own message.
import { isRecord } from '../text/values';

export interface SseParser {
  push(chunk: string | null | undefined): string[];
  flush(): string[];
}

export function createSseParser(): SseParser {
  let pending = '';
  let dataLines: string[] = [];
  let output: string[] = [];

  const dispatch = () => {
    if (dataLines.length === 0) return;
    const data = dataLines.join('\n');
    dataLines = [];
    if (data !== '') output.push(data);
  };

  const processLine = (raw: string) => {
    const line = raw.endsWith('\r') ? raw.slice(0, -1) : raw;
    if (line === '') {
      dispatch();
      return;
    }
    if (line.startsWith(':')) return;
    const colon = line.indexOf(':');
    const field = colon < 0 ? line : line.slice(0, colon);
    if (field !== 'data') return;
    let value = colon < 0 ? '' : line.slice(colon + 1);
    if (value.startsWith(' ')) value = value.slice(1);
    dataLines.push(value);
  };

  const take = () => {
    const done = output;
    output = [];
    return done;
  };

  return {
    push(chunk) {
      // Only the new text is searched for line feeds, so a long line cut into many chunks
      // costs no more than the line itself.
      let searchFrom = pending.length;
      pending += chunk ?? '';
      let start = 0;
      for (
        let lf = pending.indexOf('\n', searchFrom);
        lf >= 0;
        lf = pending.indexOf('\n', searchFrom)
      ) {
        processLine(pending.slice(start, lf));
        start = lf + 1;
        searchFrom = start;
      }
      if (start > 0) pending = pending.slice(start);
      return take();
    },
    flush() {
      if (pending !== '') {
        processLine(pending);
        pending = '';
      }
      dispatch();
      return take();
    },
  };
}

export interface StreamRecord {
  text: string;
  finish: string;
  truncated: boolean;
  usage: Record<string, unknown> | null;
  costUsd: number | null;
  model: string;
  note: string;
  done: boolean;
  frames: number;
}

export function createStreamRecord(): StreamRecord {
  return {
    text: '',
    finish: '',
    truncated: false,
    usage: null,
    costUsd: null,
    model: '',
    note: '',
    done: false,
    frames: 0,
  };
}

export type FrameKind = 'done' | 'skip' | 'text' | 'meta';

export interface FrameOutcome {
  kind: FrameKind;
  delta: string;
}


function nonEmptyText(value: unknown): value is string {
  return typeof value === 'string' && value !== '';
}

function parseJson(text: string): unknown {
  try {
    return JSON.parse(text);
  } catch {
    // Not JSON: the caller treats it like any other value that is not an object.
    return undefined;
  }
}

export function readFrame(record: StreamRecord, data: string): FrameOutcome {
  record.frames += 1;
  if (data === '[DONE]') {
    record.done = true;
    return { kind: 'done', delta: '' };
  }
  const frame = parseJson(data);
  if (!isRecord(frame)) return { kind: 'skip', delta: '' };

  if (isRecord(frame.usage)) record.usage = frame.usage;
  if (nonEmptyText(frame.model)) record.model = frame.model;
  if (frame.cost_usd !== undefined && frame.cost_usd !== null) {
    // A cost that is no number at all is treated as not reported rather than as NaN.
    const cost = Number(frame.cost_usd);
    if (Number.isFinite(cost)) record.costUsd = cost;
  }
  if (frame.truncated === true) record.truncated = true;
  if (nonEmptyText(frame.finish)) record.finish = frame.finish;
  if (nonEmptyText(frame.note)) record.note = frame.note;

  let delta = '';
  if (Array.isArray(frame.choices)) {
    for (const choice of frame.choices) {
      if (!isRecord(choice)) continue;
      const content = isRecord(choice.delta) ? choice.delta.content : undefined;
      if (nonEmptyText(content)) delta += content;
      if (nonEmptyText(choice.finish_reason)) record.finish = choice.finish_reason;
    }
  }
  if (delta === '') return { kind: 'meta', delta: '' };
  record.text += delta;
  return { kind: 'text', delta };
}

const REFUSED = /^HTTP (\d+)：([\s\S]*)$/;

// "HTTP 429：{json}" from the backend becomes "HTTP 429：" and the service's message.
export function cleanHttpError(value: unknown): string {
  const text = value === null || value === undefined ? '' : String(value);
  const match = REFUSED.exec(text);
  if (!match) return text;
  const body = parseJson(match[2] as string);
  if (isRecord(body) && isRecord(body.error) && nonEmptyText(body.error.message)) {
    return `HTTP ${match[1]}：${body.error.message}`;
  }
  return text;
}
