import { describe, expect, it, vi } from 'vitest';
import { createApiClient } from '../api/client';
import { createSettingsStore, type KeyValueStorage } from '../settings/store';
import {
  createFallbackTransport,
  NOT_IN_SHELL_STREAM,
  type HttpRequest,
  type HttpResponse,
  type SavedResult,
  type StreamRequest,
} from '../bridge/transport';
import { createSaver, type MetadataDocument } from './record';
import {
  createRun,
  finishNotice,
  promptLayout,
  promptOffset,
  type RunObserver,
  type RunPane,
} from './run';
import { createRunTools } from './runtools';
import { createStreamRecord } from './sse';

const T0 = new Date(2026, 2, 7, 9, 30, 0).getTime();
const KEY = 'qm-testkey-123';

const frame = (value: unknown) => `data: ${JSON.stringify(value)}\n\n`;
const delta = (content: string, extra: Record<string, unknown> = {}) =>
  frame({ choices: [{ delta: { content } }], ...extra });

function fakePane(
  inputs = { p1: ' 前章一\n', p2: '\n前章二 ', skel: '\u3000\u3000原文\n\u3000\u3000【】\n' },
) {
  const pane = {
    inputs: { ...inputs },
    output: '',
    notice: '',
    noticeShown: false,
    notices: [] as string[],
    streaming: [] as boolean[],
    outputTokens: [] as number[],
    refusal: null as string | null,
    waits: [] as number[],
  };
  const view: RunPane = {
    inputs: () => pane.inputs,
    setOutput: (text) => void (pane.output = text),
    setFinalOutput: (text) => void (pane.output = text),
    showNotice: (text) => {
      pane.notice = text;
      pane.noticeShown = true;
      pane.notices.push(text);
    },
    hideNotice: () => {
      pane.notice = '';
      pane.noticeShown = false;
    },
    setStreaming: (flag) => void pane.streaming.push(flag),
    showOutputTokens: (count) => void pane.outputTokens.push(count),
    refusal: () => pane.refusal,
    rateLimited: (seconds) => void pane.waits.push(seconds),
  };
  return { pane, view };
}

function makeHarness(
  options: {
    key?: string;
    settings?: Record<string, string>;
    fallback?: boolean;
    observer?: RunObserver;
  } = {},
) {
  const data = new Map(
    Object.entries({ 'quillmere.base_url': 'https://api.test', ...options.settings }),
  );
  const storage: KeyValueStorage = {
    getItem: (k) => data.get(k) ?? null,
    setItem: (k, v) => void data.set(k, v),
    removeItem: (k) => void data.delete(k),
  };
  const store = createSettingsStore({ storage });
  store.setKey(options.key ?? KEY);
  let now = T0;
  const clock = { now: () => now };

  const httpSent: HttpRequest[] = [];
  let httpReply: (req: HttpRequest) => Promise<HttpResponse> = () =>
    Promise.resolve({ status: 200, body: '{"counts":[5]}' });
  const streams: StreamRequest[] = [];
  const settle: Array<{ resolve: () => void; reject: (e: unknown) => void }> = [];
  const cancelled: string[] = [];
  const saves: Array<{
    root: string;
    day: string;
    name: string;
    content: string;
    meta: MetadataDocument;
  }> = [];
  let saveReply: () => Promise<SavedResult> = () =>
    Promise.resolve({ dir: '/r', text_path: '/r/a.txt', meta_path: '/r/a.meta.json' });

  const fallback = createFallbackTransport();
  const transport = {
    request: (req: HttpRequest) => {
      httpSent.push(req);
      return httpReply(req);
    },
    stream: options.fallback
      ? fallback.stream
      : (req: StreamRequest) => {
          streams.push(req);
          return new Promise<void>((resolve, reject) => settle.push({ resolve, reject }));
        },
    cancel: (id: string) => {
      cancelled.push(id);
      return Promise.reject(new Error('already gone'));
    },
    saveResult: (root: string, day: string, name: string, content: string, metaJson: string) => {
      saves.push({ root, day, name, content, meta: JSON.parse(metaJson) });
      return saveReply();
    },
  };
  const api = createApiClient({ transport, store, clock });
  const { pane, view } = fakePane();
  const state = { streaming: false };
  const toast = vi.fn();
  const refreshResults = vi.fn();
  const saver = createSaver({
    transport,
    clock,
    toast,
    refreshResults,
    store,
    key: () => store.key(),
    keyLabel: () => '账号',
  });
  const logout = vi.fn(() => {
    store.setKey('');
  });
  const run = createRun({
    state,
    pane: view,
    api,
    transport,
    clock,
    random: () => 0.1234567,
    logout,
    saver,
    observer: options.observer,
  });
  return {
    run,
    state,
    facts: () => run.current(),
    pane,
    store,
    data,
    toast,
    refreshResults,
    logout,
    streams,
    settle,
    cancelled,
    saves,
    httpSent,
    advance: (ms: number) => void (now += ms),
    now: () => now,
    setKey: (k: string) => void store.setKey(k),
    replyHttp: (fn: (req: HttpRequest) => Promise<HttpResponse>) => void (httpReply = fn),
    replySave: (fn: () => Promise<SavedResult>) => void (saveReply = fn),
    historyRequests: () => httpSent.filter((r) => r.url.includes('/v1/requests')),
    last: () => streams[streams.length - 1] as StreamRequest,
  };
}

const settled = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('starting a run', () => {
  it('sends the trimmed inputs with the key, stream headers and proxy route', () => {
    const h = makeHarness({ settings: { 'quil.proxy': 'http://127.0.0.1:7890' } });
    h.pane.output = '上一次的输出';
    h.pane.notice = '旧提示';
    h.run.startContinue();
    expect(h.streams).toHaveLength(1);
    const req = h.last();
    expect(req).toMatchObject({
      id: `st-${T0}-123456`,
      url: 'https://api.test/v1/continue',
      headers: {
        Authorization: `Bearer ${KEY}`,
        'Content-Type': 'application/json',
        Accept: 'text/event-stream',
      },
      // Trimming takes the first line's indent too: ideographic spaces are white space.
      body: '{"p1":"前章一","p2":"前章二","skel":"原文\\n　　【】","stream":true}',
      proxy: 'http://127.0.0.1:7890',
    });
    expect(h.state.streaming).toBe(true);
    expect(h.facts()).toMatchObject({
      inputs: { p1: '前章一', p2: '前章二', skel: '原文\n\u3000\u3000【】' },
      startedAt: T0,
      lastCost: null,
    });
    expect(h.pane).toMatchObject({ output: '', notice: '', noticeShown: false, streaming: [true] });
  });

  it('leaves the proxy out for a direct route and ignores a second start', () => {
    const h = makeHarness();
    h.run.startContinue();
    h.run.startContinue();
    expect(h.streams).toHaveLength(1);
    expect('proxy' in h.last()).toBe(false);
  });

  it('runs logout instead when no key is set', () => {
    const h = makeHarness({ key: '' });
    h.run.startContinue();
    expect(h.logout).toHaveBeenCalledTimes(1);
    expect(h.streams).toHaveLength(0);
  });

  it.each(['p1', 'p2', 'skel'] as const)('refuses to start with %s blank', (field) => {
    const h = makeHarness();
    h.pane.inputs[field] = ' \u3000\n';
    h.run.startContinue();
    expect(h.pane.notice).toBe('三段式缺一不可：第N-2章、第N-1章、第N章骨架 都要填。');
    expect(h.streams).toHaveLength(0);
    expect(h.state.streaming).toBe(false);
  });

  it('asks for a second click within 8 seconds for a skeleton without slots', () => {
    const h = makeHarness();
    h.pane.inputs.skel = '只有原文';
    const warning = '骨架里没有【】，模型只会原样返回；再点一次「开始超分」仍可发。';
    h.run.startContinue();
    expect(h.pane.notice).toBe(warning);
    expect(h.streams).toHaveLength(0);

    h.advance(8001);
    h.run.startContinue();
    expect(h.streams).toHaveLength(0);

    // Asked again at T0 + 8001: a click 8 s later still confirms.
    h.advance(8000);
    h.run.startContinue();
    expect(h.streams).toHaveLength(1);

    // The confirmation was used up: the next start asks again.
    h.run.stopContinue();
    h.run.startContinue();
    expect(h.streams).toHaveLength(1);
    expect(h.pane.notice).toBe(warning);
  });

  it('sends nothing when the pane refuses the start', () => {
    const h = makeHarness();
    h.pane.refusal = '超出上限';
    h.run.startContinue();
    expect(h.pane.notice).toBe('超出上限');
    expect(h.streams).toHaveLength(0);
    expect(h.state.streaming).toBe(false);
  });

  it('sends the texts it is given instead of the pane inputs', () => {
    const h = makeHarness();
    h.run.startContinue({ p1: ' 甲 ', p2: '乙', skel: '丙\n【】\n' });
    expect(JSON.parse(h.last().body as string)).toEqual({ p1: '甲', p2: '乙', skel: '丙\n【】', stream: true });
    expect(h.facts().inputs).toEqual({ p1: '甲', p2: '乙', skel: '丙\n【】' });
  });

  it('stops with an internal error when the address would carry the key', () => {
    const h = makeHarness({ settings: { 'quillmere.base_url': `https://${KEY}.example` } });
    h.run.startContinue();
    expect(h.pane.notice).toBe('内部错误：凭证出现在URL中，已中止。');
    expect(h.streams).toHaveLength(0);
    expect(h.state.streaming).toBe(false);
  });
});

describe('streaming', () => {
  it('shows the text as it grows and saves the whole output at the end', async () => {
    const h = makeHarness();
    h.run.startContinue();
    const req = h.last();
    req.onChunk('data: {"model":"quill-v4","choices":[{"delta":{"content":"第一"}}]}\n');
    expect(h.pane.output).toBe('');
    req.onChunk('\n' + delta('段'));
    expect(h.pane.output).toBe('第一段');
    req.onChunk(
      frame({
        usage: { prompt_tokens: 10, completion_tokens: 3 },
        cost_usd: 0.002,
        finish: 'stop',
      }),
    );
    req.onChunk('data: [DONE]');
    h.advance(2500);
    req.onEnd({ id: req.id, status: 200, error: null });
    expect(h.state.streaming).toBe(false);
    // The stream is let go: a late frame is not read.
    req.onChunk(delta('迟到'));
    expect(h.pane.output).toBe('第一段');
    expect(h.facts().record).toMatchObject({
      text: '第一段',
      done: true,
      frames: 4,
      model: 'quill-v4',
    });
    expect(h.pane.noticeShown).toBe(false);
    expect(h.pane.streaming).toEqual([true, false]);
    await vi.waitFor(() => expect(h.toast).toHaveBeenCalledWith('已自动保存到输出文件夹'));
    expect(h.saves).toHaveLength(1);
    expect(h.saves[0]).toMatchObject({
      root: '',
      day: '2026-03-07',
      name: 'quillmerev4-093002.txt',
      content: '第一段',
    });
    expect(h.saves[0]!.meta.generation).toEqual({
      prompt_tokens: 10,
      completion_tokens: 3,
      cost_usd: 0.002,
      finish: 'stop',
      truncated: false,
      wall_ms: 2500,
    });
    expect(h.historyRequests()).toHaveLength(0);
  });

  it('shows the cut during the stream and again at its end', async () => {
    const h = makeHarness();
    h.run.startContinue();
    const req = h.last();
    req.onChunk(delta('甲'));
    req.onChunk(frame({ choices: [{ delta: {}, finish_reason: 'length' }], cost_usd: 0.1 }));
    expect(h.pane.notice).toBe('已达 8192 上限被截断');
    expect(h.state.streaming).toBe(true);
    req.onEnd({ id: req.id });
    expect(h.pane.notices).toEqual(['已达 8192 上限被截断', '已达 8192 上限被截断']);
    await vi.waitFor(() => expect(h.saves).toHaveLength(1));
    expect(h.saves[0]!.meta.generation.finish).toBe('length');
  });

  it('shows a truncation reported with another finish only at the end', () => {
    const h = makeHarness();
    h.run.startContinue();
    const req = h.last();
    req.onChunk(delta('甲', { truncated: true, finish: 'stop' }));
    expect(h.pane.noticeShown).toBe(false);
    req.onEnd({ id: req.id });
    expect(h.pane.notice).toBe('已达 8192 上限被截断');
  });

  it('delivers data still pending when the stream ends', () => {
    const h = makeHarness();
    h.run.startContinue();
    const req = h.last();
    req.onChunk('data: {"choices":[{"delta":{"content":"尾"}}]}');
    req.onEnd({ id: req.id });
    expect(h.pane.output).toBe('尾');
  });

  it('shows a refused stream with the service message and saves nothing', async () => {
    const h = makeHarness();
    h.run.startContinue();
    const req = h.last();
    req.onEnd({
      id: req.id,
      status: 401,
      error: 'HTTP 401：{"error":{"code":"bad_key","message":"Key无效或已停用"}}',
    });
    expect(h.pane.notice).toBe('生成中断（finish=error）：HTTP 401：Key无效或已停用');
    expect(h.facts().record).toMatchObject({ finish: 'error', note: 'HTTP 401：Key无效或已停用' });
    await settled();
    expect(h.saves).toHaveLength(0);
    expect(h.logout).not.toHaveBeenCalled();
  });

  it.each([
    ['a 429 with its wait', 'HTTP 429：{"error":{"code":"rate_limited","message":"请求过于频繁","retry_after":37}}', [37]],
    ['a 429 without one', 'HTTP 429：{"error":{"message":"请求过于频繁"}}', []],
    ['another refusal', 'HTTP 402：{"error":{"message":"余额不足","retry_after":5}}', []],
    ['a broken stream', '流中断：连接被重置', []],
  ])('tells the pane to wait only after %s', (_name, error, waits) => {
    const h = makeHarness();
    h.run.startContinue();
    h.last().onEnd({ id: h.last().id, status: 0, error });
    expect(h.pane.waits).toEqual(waits);
    expect(h.pane.streaming).toEqual([true, false]);
  });

  it('keeps the service note of a stream that ended with finish error', async () => {
    const h = makeHarness();
    h.run.startContinue();
    const req = h.last();
    req.onChunk(delta('半句', { finish: 'error', note: '上游超时' }));
    expect(h.pane.notice).toBe('生成中断（finish=error）：上游超时');
    req.onEnd({ id: req.id, error: '流中断：connection reset' });
    expect(h.pane.notice).toBe('生成中断（finish=error）：上游超时');
    await vi.waitFor(() => expect(h.saves).toHaveLength(1));
  });

  it('reports a stream that cannot start outside the shell', () => {
    const h = makeHarness({ fallback: true });
    h.run.startContinue();
    expect(h.pane.notice).toBe(`生成中断（finish=error）：${NOT_IN_SHELL_STREAM}`);
    expect(h.state.streaming).toBe(false);
  });

  it('ends the run when the stream operation itself rejects', async () => {
    const h = makeHarness();
    h.run.startContinue();
    h.settle[0]!.reject(new Error('桥接失败'));
    await vi.waitFor(() => expect(h.state.streaming).toBe(false));
    expect(h.pane.notice).toBe('生成中断（finish=error）：桥接失败');
  });

  it('counts the output tokens at most every 800 ms', async () => {
    const h = makeHarness();
    h.run.startContinue();
    const req = h.last();
    const counts = () => h.httpSent.filter((r) => r.url.endsWith('/v1/tokenize'));
    req.onChunk(delta('一'));
    h.advance(799);
    req.onChunk(delta('二'));
    expect(counts()).toHaveLength(1);
    h.advance(1);
    req.onChunk(delta('三'));
    expect(counts()).toHaveLength(2);
    expect(JSON.parse(counts()[1]!.body!)).toEqual({ texts: ['一二三'] });
    expect(counts()[1]!.headers!.Authorization).toBeUndefined();
    await vi.waitFor(() => expect(h.pane.outputTokens).toEqual([5, 5]));
  });
});

describe('the output count at the end of a run', () => {
  it.each([
    ['skipped frames are counted once at the end', ['一', '二'], 2, ['一', '一二']],
    ['a last frame already counted is not counted again', ['一'], 1, ['一']],
  ])('%s', async (_name, deltas, expected, texts) => {
    const h = makeHarness();
    h.run.startContinue();
    const req = h.last();
    for (const text of deltas) req.onChunk(delta(text));
    req.onEnd({ id: req.id, status: 200, error: null });
    const counts = h.httpSent.filter((r) => r.url.endsWith('/v1/tokenize'));
    expect(counts).toHaveLength(expected);
    expect(counts.map((r) => JSON.parse(r.body!).texts[0])).toEqual(texts);
  });
});

describe('what a run saves', () => {
  it('saves its own text, not what the output area shows yet', async () => {
    const h = makeHarness();
    h.run.startContinue();
    const req = h.last();
    req.onChunk(delta('第一段'));
    // The area paints later; what it holds now is not the run's text.
    h.pane.output = '';
    req.onEnd({ id: req.id });
    await vi.waitFor(() => expect(h.saves).toHaveLength(1));
    expect(h.saves[0]!.content).toBe('第一段');
    expect(h.pane.output).toBe('第一段');
  });

  it('shows and saves the amended text, and hands the tools the snapshot as written', async () => {
    const seen: Array<{ text: string; extras: unknown }> = [];
    const observer: RunObserver = {
      gate: () => null,
      started: () => undefined,
      text: () => undefined,
      ending: (record) => ({
        text: '前文' + record.text,
        inputs: { p1: '甲', p2: '乙', skel: '丙' },
        extras: { first_text_ms: 5 },
      }),
      ended: (_record, snapshot) =>
        void seen.push({ text: snapshot!.text, extras: snapshot!.extras }),
    };
    const h = makeHarness({ observer });
    h.run.startContinue();
    h.last().onChunk(delta('续'));
    h.last().onEnd({});
    await vi.waitFor(() => expect(h.saves).toHaveLength(1));
    expect(h.saves[0]!.content).toBe('前文续');
    expect(h.saves[0]!.meta.stats).toEqual({ p1_chars: 1, p2_chars: 1, skel_chars: 1 });
    expect(h.pane.output).toBe('前文续');
    expect(seen).toEqual([{ text: '前文续', extras: { first_text_ms: 5 } }]);
  });
});

describe('stopping', () => {
  it('ends with client_abort, cancels the stream and saves what arrived', async () => {
    const h = makeHarness();
    h.run.startContinue();
    const req = h.last();
    req.onChunk(delta('已写的部分'));
    h.run.stopContinue();
    expect(h.cancelled).toEqual([req.id]);
    expect(h.pane.notice).toBe('已停止（已生成的部分会按实际用量计费）');
    expect(h.state.streaming).toBe(false);
    req.onChunk(delta('迟到'));
    expect(h.pane.output).toBe('已写的部分');
    await vi.waitFor(() => expect(h.saves).toHaveLength(1));
    expect(h.saves[0]!.content).toBe('已写的部分');
    expect(h.saves[0]!.meta.generation).toMatchObject({
      finish: 'client_abort',
      prompt_tokens: null,
      completion_tokens: null,
    });
  });

  it('keeps a finish already reported', () => {
    const h = makeHarness();
    h.run.startContinue();
    h.last().onChunk(delta('x', { finish: 'length' }));
    h.run.stopContinue();
    expect(h.facts().record!.finish).toBe('length');
    expect(h.pane.notice).toBe('已达 8192 上限被截断');
  });

  it('saves nothing when stopped before any text arrived', async () => {
    const h = makeHarness();
    h.run.startContinue();
    h.run.stopContinue();
    expect(h.pane.notice).toBe('已停止（已生成的部分会按实际用量计费）');
    await settled();
    expect(h.saves).toHaveLength(0);
    expect(h.toast).not.toHaveBeenCalled();
  });

  it.each([
    ['written', () => Promise.resolve({ dir: '/r', text_path: '/r/a.txt', meta_path: '' }), true],
    ['refused', () => Promise.reject('磁盘已满'), '保存失败：磁盘已满'],
  ] as const)(
    'stopping to close resolves once the save of what arrived is %s',
    async (_name, reply, outcome) => {
      const h = makeHarness();
      let release = () => {};
      h.replySave(() => new Promise<void>((resolve) => (release = () => resolve())).then(reply));
      h.run.startContinue();
      h.last().onChunk(delta('已写的部分'));
      let answered: true | string | null = null;
      void h.run.stopAndSave().then((value) => (answered = value));
      await settled();
      expect(h.state.streaming).toBe(false);
      expect(h.saves.map((s) => [s.content, s.meta.generation.finish])).toEqual([
        ['已写的部分', 'client_abort'],
      ]);
      expect(answered).toBeNull();
      release();
      await vi.waitFor(() => expect(answered).toBe(outcome));
    },
  );

  it('a save that failed and was shown no longer holds a later close', async () => {
    const h = makeHarness();
    h.replySave(() => Promise.reject('磁盘已满'));
    h.run.startContinue();
    h.last().onChunk(delta('已写的部分'));
    await expect(h.run.stopAndSave()).resolves.toBe('保存失败：磁盘已满');
    await expect(h.run.stopAndSave()).resolves.toBe(true);
  });

  it('stopping to close with nothing arrived, or no run, resolves at once', async () => {
    const h = makeHarness();
    await expect(h.run.stopAndSave()).resolves.toBe(true);
    h.run.startContinue();
    await expect(h.run.stopAndSave()).resolves.toBe(true);
    expect(h.saves).toHaveLength(0);
  });

  it('does nothing without a running stream', () => {
    const h = makeHarness();
    h.run.stopContinue();
    expect(h.cancelled).toEqual([]);
    expect(h.pane.notices).toEqual([]);
  });

  it('ignores late events of the stopped stream, also during the next run', async () => {
    const h = makeHarness();
    h.run.startContinue();
    const old = h.last();
    old.onChunk(delta('旧'));
    h.run.stopContinue();
    old.onEnd({ error: '流任务失败：cancelled' });
    expect(h.pane.notice).toBe('已停止（已生成的部分会按实际用量计费）');

    h.advance(1);
    h.run.startContinue();
    const next = h.last();
    expect(next.id).not.toBe(old.id);
    old.onChunk(delta('迟到'));
    old.onEnd({ id: old.id, error: 'HTTP 500：x' });
    expect(h.state.streaming).toBe(true);
    expect(h.facts().record).toMatchObject({ text: '', finish: '', note: '' });
    expect(h.pane.output).toBe('');
    next.onChunk(delta('新'));
    expect(h.pane.output).toBe('新');
  });
});

describe('cost look-up', () => {
  const history = (entry: Record<string, unknown>) => () =>
    Promise.resolve({ status: 200, body: JSON.stringify({ requests: [entry] }) });

  async function finishedRun(h: ReturnType<typeof makeHarness>) {
    h.run.startContinue();
    const req = h.last();
    req.onChunk(delta('正文'));
    req.onEnd({ id: req.id });
    await vi.waitFor(() => expect(h.historyRequests()).toHaveLength(1));
  }

  it('saves the result again, silently, with the cost and usage found', async () => {
    const h = makeHarness();
    h.replyHttp(
      history({
        ts: new Date(T0 - 290000).toISOString(),
        cost_usd: '0.042',
        prompt_tokens: 900,
        completion_tokens: 120,
      }),
    );
    await finishedRun(h);
    expect(h.historyRequests()[0]!.url).toBe('https://api.test/v1/requests?limit=1');
    await vi.waitFor(() => expect(h.saves).toHaveLength(2));
    expect(h.saves[1]!.name).toBe(h.saves[0]!.name);
    expect(h.saves[1]!.day).toBe(h.saves[0]!.day);
    expect(h.saves[0]!.meta.generation).toMatchObject({ cost_usd: null, prompt_tokens: null });
    expect(h.saves[1]!.meta.generation).toMatchObject({
      cost_usd: 0.042,
      prompt_tokens: 900,
      completion_tokens: 120,
    });
    expect(h.saves[1]!.meta.saved_at).toBe(h.saves[0]!.meta.saved_at);
    expect(h.facts().lastCost).toBe(0.042);
    expect(h.facts().record!.usage).toEqual({ prompt_tokens: 900, completion_tokens: 120 });
    expect(h.toast).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['more than five minutes old', { ts: new Date(T0 - 300001).toISOString(), cost_usd: 1 }],
    ['in the future beyond the window', { ts: new Date(T0 + 300001).toISOString(), cost_usd: 1 }],
    ['without a time', { cost_usd: 1 }],
    ['with an unreadable time', { ts: 'gestern', cost_usd: 1 }],
  ])('ignores an entry %s', async (_name, entry) => {
    const h = makeHarness();
    h.replyHttp(history(entry));
    await finishedRun(h);
    await settled();
    expect(h.saves).toHaveLength(1);
    expect(h.facts().lastCost).toBeNull();
  });

  it('keeps the usage the stream reported', async () => {
    const h = makeHarness();
    h.replyHttp(
      history({
        ts: new Date(T0).toISOString(),
        cost_usd: 0.5,
        prompt_tokens: 1,
        completion_tokens: 1,
      }),
    );
    h.run.startContinue();
    const req = h.last();
    req.onChunk(delta('正文', { usage: { prompt_tokens: 70, completion_tokens: 7 } }));
    req.onEnd({ id: req.id });
    await vi.waitFor(() => expect(h.saves).toHaveLength(2));
    expect(h.saves[1]!.meta.generation).toMatchObject({
      cost_usd: 0.5,
      prompt_tokens: 70,
      completion_tokens: 7,
    });
  });

  it('ignores a failed look-up', async () => {
    const h = makeHarness();
    h.replyHttp(() => Promise.reject(new Error('网络错误：down')));
    await finishedRun(h);
    await settled();
    expect(h.saves).toHaveLength(1);
    expect(h.toast.mock.calls).toEqual([['已自动保存到输出文件夹']]);
  });

  it('does not save again when the first save failed', async () => {
    const h = makeHarness();
    h.replySave(() => Promise.reject('保存失败的原因'));
    h.replyHttp(history({ ts: new Date(T0).toISOString(), cost_usd: 0.5 }));
    await finishedRun(h);
    await vi.waitFor(() => expect(h.toast).toHaveBeenCalledWith('保存失败：保存失败的原因', 'err'));
    await settled();
    expect(h.saves).toHaveLength(1);
    expect(h.facts().lastCost).toBe(0.5);
  });

  it('waits for the first save before saving again', async () => {
    const h = makeHarness();
    let releaseFirst: () => void = () => {};
    h.replySave(
      () =>
        new Promise(
          (resolve) => (releaseFirst = () => resolve({ dir: '', text_path: '/a', meta_path: '' })),
        ),
    );
    h.replyHttp(history({ ts: new Date(T0).toISOString(), cost_usd: 0.5 }));
    await finishedRun(h);
    await settled();
    expect(h.saves).toHaveLength(1);
    releaseFirst();
    await vi.waitFor(() => expect(h.saves).toHaveLength(2));
  });

  it('never writes into the state of a later run', async () => {
    const h = makeHarness();
    let answer: (r: HttpResponse) => void = () => {};
    h.replyHttp((req) =>
      req.url.includes('/v1/requests')
        ? new Promise((resolve) => (answer = resolve))
        : Promise.resolve({ status: 200, body: '{}' }),
    );
    await finishedRun(h);
    h.run.startContinue();
    const laterRecord = h.facts().record;
    answer({
      status: 200,
      body: JSON.stringify({
        requests: [
          { ts: new Date(T0).toISOString(), cost_usd: 0.7, prompt_tokens: 5, completion_tokens: 6 },
        ],
      }),
    });
    await vi.waitFor(() => expect(h.saves).toHaveLength(2));
    expect(h.saves[1]!.content).toBe('正文');
    expect(h.saves[1]!.meta.generation.cost_usd).toBe(0.7);
    expect(h.facts().lastCost).toBeNull();
    expect(h.facts().record).toBe(laterRecord);
    expect(h.facts().record!.usage).toBeNull();
  });

  it('makes no look-up without a key', async () => {
    const h = makeHarness();
    h.run.startContinue();
    h.last().onChunk(delta('正文'));
    h.setKey('');
    h.last().onEnd({});
    await vi.waitFor(() => expect(h.saves).toHaveLength(1));
    expect(h.historyRequests()).toHaveLength(0);
  });
});

describe('texts of a run', () => {
  it.each([
    ['no record', null, ''],
    ['length', { finish: 'length' }, '已达 8192 上限被截断'],
    ['error without a note', { finish: 'error' }, '生成中断（finish=error）'],
    ['error with a note', { finish: 'error', note: '超时' }, '生成中断（finish=error）：超时'],
    ['client_abort', { finish: 'client_abort' }, '已停止（已生成的部分会按实际用量计费）'],
    ['stop', { finish: 'stop', truncated: true }, ''],
  ])('finish notice for %s', (_name, fields, text) => {
    expect(finishNotice(fields && { ...createStreamRecord(), ...fields })).toBe(text);
  });

  it('lays out the prompt of a saved result', () => {
    expect(promptLayout({ p1: 'A', p2: 'B', skel: 'C' })).toBe(
      '前章1:\nA\n\n****前章1 END****\n前章2:\nB\n\n****前章2 END****\n骨架:\nC\n\n****骨架 END****',
    );
    expect(promptLayout({ skel: 'C' })).toBe(
      '前章1:\n\n\n****前章1 END****\n前章2:\n\n\n****前章2 END****\n骨架:\nC\n\n****骨架 END****',
    );
    expect(promptLayout({})).toBe('');
    expect(promptLayout(null)).toBe('');
  });

  // The first chapter quotes the second's heading: only the layout's own heading counts.
  it.each(['p1', 'p2', 'skel'] as const)('finds where %s starts in the layout', (field) => {
    const inputs = { p1: '他说：\n前章2:\n完', p2: '第二章', skel: '# 第三章\n【】' };
    const offset = promptOffset(inputs, field);
    expect(promptLayout(inputs).slice(offset, offset + inputs[field].length)).toBe(inputs[field]);
  });
});

describe('a run with its tools', () => {
  it('holds a start above the balance once, then saves its speed after the others', async () => {
    const tools = createRunTools({ cost: () => ({ estimate: 2, balance: 1 }) });
    const h = makeHarness({ observer: tools });
    h.run.startContinue();
    expect(h.streams).toHaveLength(0);
    expect(h.pane.notice).toContain('预计花费 $2.00，超过余额 $1.00');
    h.run.startContinue();
    expect(h.streams).toHaveLength(1);
    h.advance(700);
    h.last().onChunk(delta('甲乙丙'));
    h.advance(1000);
    h.last().onChunk(delta('丁戊己', { usage: { prompt_tokens: 9, completion_tokens: 4 } }));
    h.last().onEnd({ id: h.last().id, status: 200, error: null });
    await settled();
    const meta = h.saves[0]?.meta as unknown as Record<string, unknown>;
    expect(Object.keys(meta).slice(-4)).toEqual([
      'generation',
      'first_text_ms',
      'chars_per_s',
      'tokens_per_s',
    ]);
    expect(meta).toMatchObject({ first_text_ms: 700, chars_per_s: 6, tokens_per_s: 4 });
  });
});
