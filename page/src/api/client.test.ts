import { describe, expect, it, vi } from 'vitest';
import type { HttpRequest, HttpResponse } from '../bridge/transport';
import { createApiClient } from './client';
import { ApiError, apiErrorText } from './errors';
import { createSettingsStore, type KeyValueStorage } from '../settings/store';

function setup(settings: Record<string, string> = {}, key = '') {
  const data = new Map(Object.entries({ 'quillmere.base_url': 'https://api.test', ...settings }));
  const storage: KeyValueStorage = {
    getItem: (k) => data.get(k) ?? null,
    setItem: (k, v) => void data.set(k, v),
    removeItem: (k) => void data.delete(k),
  };
  const store = createSettingsStore({ storage });
  if (key) store.setKey(key);
  const sent: HttpRequest[] = [];
  let reply: (req: HttpRequest) => Promise<HttpResponse> = () =>
    Promise.resolve({ status: 200, body: '{}' });
  const transport = {
    request: (req: HttpRequest) => {
      sent.push(req);
      return reply(req);
    },
  };
  const onUnauthorized = vi.fn();
  let now = 1000;
  const clock = { now: () => now };
  const api = createApiClient({ transport, store, onUnauthorized, clock });
  return {
    api,
    store,
    sent,
    onUnauthorized,
    answer(status: number, body: string) {
      reply = () => Promise.resolve({ status, body });
    },
    fail(reason: unknown) {
      reply = () => Promise.reject(reason);
    },
    replyWith(fn: (req: HttpRequest) => Promise<HttpResponse>) {
      reply = fn;
    },
    advance(ms: number) {
      now += ms;
    },
  };
}

async function rejection(p: Promise<unknown>): Promise<ApiError> {
  try {
    await p;
  } catch (e) {
    return e as ApiError;
  }
  throw new Error('expected a rejection');
}

describe('buildUrl', () => {
  it('appends the path to the stored address unchanged', () => {
    expect(setup().api.buildUrl('/v1/me?x=1')).toBe('https://api.test/v1/me?x=1');
  });

  it('throws at once for a path without a leading slash', () => {
    const { api, sent } = setup();
    expect(() => api.buildUrl('v1/me')).toThrow(ApiError);
    expect(() => api.buildUrl('v1/me')).toThrow('请求路径必须以 / 开头');
    expect(() => api.request('v1/me')).toThrowError(
      expect.objectContaining({ code: 'bad_path', status: 0 }),
    );
    expect(sent).toHaveLength(0);
  });
});

describe('request', () => {
  it('sends the key, JSON body and stored proxy route', async () => {
    const t = setup({ 'quil.proxy': 'http://127.0.0.1:7890' }, 'qm-key');
    t.answer(200, '{"ok":1}');
    await expect(t.api.request('/v1/x', { method: 'POST', body: { a: [1] } })).resolves.toEqual({
      ok: 1,
    });
    expect(t.sent[0]).toEqual({
      method: 'POST',
      url: 'https://api.test/v1/x',
      headers: { Authorization: 'Bearer qm-key', 'Content-Type': 'application/json' },
      body: '{"a":[1]}',
      proxy: 'http://127.0.0.1:7890',
    });
  });

  it.each([
    ['no key stored', {}, '', undefined],
    ['auth false', { auth: false }, 'qm-key', undefined],
    ['an explicit credential', { credential: 'qm-other' }, 'qm-key', 'Bearer qm-other'],
    ['an explicit empty credential', { credential: '' }, 'qm-key', undefined],
  ])('authorisation with %s', async (_name, opts, key, header) => {
    const t = setup({}, key);
    await t.api.request('/v1/me', opts);
    expect(t.sent[0]!.headers!.Authorization).toBe(header);
    expect(t.sent[0]!.method).toBe('GET');
    expect('body' in t.sent[0]!).toBe(false);
  });

  it.each([
    ['null means direct', null, undefined],
    ['empty means direct', ' ', undefined],
    ['a route replaces the stored one', ' socks5://h:1 ', 'socks5://h:1'],
  ])('proxy option: %s', async (_name, proxy, sent) => {
    const t = setup({ 'quil.proxy': 'http://stored:1' });
    await t.api.request('/v1/x', { proxy });
    expect(t.sent[0]!.proxy).toBe(sent);
    expect('proxy' in t.sent[0]!).toBe(sent !== undefined);
  });

  it.each([
    ['an empty body', ''],
    ['a non-JSON body', 'hello'],
    ['a JSON null', 'null'],
    ['a JSON zero', '0'],
    ['a JSON false', 'false'],
    ['an empty JSON text', '""'],
  ])('resolves with an empty object for %s', async (_name, body) => {
    const t = setup();
    t.answer(204, body);
    await expect(t.api.request('/v1/x')).resolves.toEqual({});
  });

  it.each([
    ['a number', '42', 42],
    ['a text', '"ok"', 'ok'],
    ['true', 'true', true],
    ['a list', '[1,2]', [1, 2]],
  ])('resolves with %s as it was sent', async (_name, body, expected) => {
    const t = setup();
    t.answer(200, body);
    await expect(t.api.request('/v1/x')).resolves.toEqual(expected);
  });

  it('rejects a 500 HTML answer with the status in the message', async () => {
    const t = setup();
    t.answer(500, '<html>oops</html>');
    expect(await rejection(t.api.request('/v1/x'))).toMatchObject({
      code: 'http_500',
      message: '请求失败（HTTP 500）',
      status: 500,
      retryAfter: null,
      extra: null,
    });
  });

  it('takes the service error body', async () => {
    const t = setup();
    t.answer(
      429,
      JSON.stringify({
        error: { code: 'slow_down', message: '稍后再来', retry_after: 12, extra: { n: 1 } },
      }),
    );
    const e = await rejection(t.api.request('/v1/x'));
    expect(e).toMatchObject({
      code: 'slow_down',
      message: '稍后再来',
      status: 429,
      retryAfter: 12,
      extra: { n: 1 },
    });
    expect(apiErrorText(e)).toBe('稍后再来（12 秒后重试）');
  });

  it('gives a 429 without a service message the HTTP text', async () => {
    const t = setup();
    t.answer(429, '{"error":{"retry_after":5}}');
    expect(apiErrorText(await rejection(t.api.request('/v1/x')))).toBe(
      '请求失败（HTTP 429）（5 秒后重试）',
    );
  });

  it('calls the unauthorized hook for a 401 sent with a key, before rejecting', async () => {
    const t = setup();
    t.answer(401, '{"error":{"message":"Key已停用"}}');
    const e = await rejection(t.api.me());
    expect(t.sent[0]!.headers).toEqual({});
    expect(t.onUnauthorized).toHaveBeenCalledWith('Key已停用');
    expect(e).toMatchObject({ code: 'http_401', status: 401, message: 'Key已停用' });
  });

  it('calls the hook for me with an explicit credential but not for auth false', async () => {
    const t = setup();
    t.answer(401, '');
    await rejection(t.api.me({ credential: 'qm-new' }));
    expect(t.onUnauthorized).toHaveBeenCalledWith('请求失败（HTTP 401）');
    await rejection(t.api.models());
    expect(t.onUnauthorized).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['an error with a message', new Error('网络错误：refused'), '网络错误：refused'],
    ['a string', '代理地址无效：x', '代理地址无效：x'],
    ['an error without a message', new Error(''), '网络不通，请稍后重试'],
  ])('turns a transport failure (%s) into a network error', async (_name, reason, message) => {
    const t = setup();
    t.fail(reason);
    expect(await rejection(t.api.request('/v1/x'))).toMatchObject({
      code: 'network',
      message,
      status: 0,
      retryAfter: null,
    });
  });

  it('treats a missing answer as a failure with status 0', async () => {
    const t = setup();
    t.replyWith(() => Promise.resolve(undefined as unknown as HttpResponse));
    expect(await rejection(t.api.request('/v1/x'))).toMatchObject({ code: 'http_0', status: 0 });
  });

  it('reads the address at every call', async () => {
    const t = setup();
    await t.api.models();
    t.store.setBaseUrl('http://127.0.0.1:9/');
    await t.api.models();
    expect(t.sent.map((r) => r.url)).toEqual([
      'https://api.test/v1/models',
      'http://127.0.0.1:9/v1/models',
    ]);
  });
});

describe('streamRequest', () => {
  it.each([
    ['a key and a proxy', { 'quil.proxy': 'http://127.0.0.1:7890' }, 'qm-key'],
    ['no key and a direct route', {}, ''],
  ])('builds the streamed POST with %s as every request is built', (_name, settings, key) => {
    const t = setup(settings, key);
    const built = t.api.streamRequest('/v1/continue', { p1: '甲', stream: true });
    const headers: Record<string, string> = {
      'Content-Type': 'application/json',
      Accept: 'text/event-stream',
    };
    if (key !== '') headers.Authorization = 'Bearer ' + key;
    expect(built).toEqual({
      method: 'POST',
      url: 'https://api.test/v1/continue',
      headers,
      body: '{"p1":"甲","stream":true}',
      ...('quil.proxy' in settings ? { proxy: 'http://127.0.0.1:7890' } : {}),
    });
    expect(t.sent).toHaveLength(0);
  });

  it('reads the key and the address at every call', () => {
    const t = setup({}, 'qm-one');
    t.store.setKey('qm-two');
    t.store.setBaseUrl('https://other.test');
    expect(t.api.streamRequest('/v1/continue', {})).toMatchObject({
      url: 'https://other.test/v1/continue',
      headers: { Authorization: 'Bearer qm-two' },
    });
  });
});

describe('endpoints', () => {
  it.each([
    [
      'requests without a limit',
      (a: ReturnType<typeof setup>['api']) => a.requests(),
      'GET',
      '/v1/requests?limit=30',
      true,
    ],
    [
      'requests with 0',
      (a: ReturnType<typeof setup>['api']) => a.requests(0),
      'GET',
      '/v1/requests?limit=30',
      true,
    ],
    [
      'requests with 1',
      (a: ReturnType<typeof setup>['api']) => a.requests(1),
      'GET',
      '/v1/requests?limit=1',
      true,
    ],
    [
      'usage',
      (a: ReturnType<typeof setup>['api']) => a.usage('2026-03-01', '2026-03-07 23:59'),
      'GET',
      '/v1/usage?from=2026-03-01&to=2026-03-07%2023%3A59',
      true,
    ],
    ['models', (a: ReturnType<typeof setup>['api']) => a.models(), 'GET', '/v1/models', false],
    [
      'tokenize',
      (a: ReturnType<typeof setup>['api']) => a.tokenize(['甲']),
      'POST',
      '/v1/tokenize',
      false,
    ],
  ])('%s', async (_name, call, method, path, withKey) => {
    const t = setup({}, 'qm-k');
    await call(t.api);
    expect(t.sent[0]).toMatchObject({ method, url: 'https://api.test' + path });
    expect(t.sent[0]!.headers!.Authorization).toBe(withKey ? 'Bearer qm-k' : undefined);
  });

  it('sends the three parts for tokenizeParts and resolves null on any failure', async () => {
    const t = setup();
    t.answer(200, '{"counts":[1,2,3],"prompt_tokens":9,"limit":100}');
    await expect(t.api.tokenizeParts('a', 'b', 'c')).resolves.toEqual({
      counts: [1, 2, 3],
      prompt_tokens: 9,
      limit: 100,
    });
    expect(JSON.parse(t.sent[0]!.body!)).toEqual({ p1: 'a', p2: 'b', skel: 'c' });
    t.answer(500, '');
    await expect(t.api.tokenizeParts('a', 'b', 'c')).resolves.toBeNull();
    t.fail(new Error('down'));
    await expect(t.api.tokenize(['a'])).resolves.toBeNull();
  });
});

describe('ping', () => {
  it('measures an answer of any status without headers', async () => {
    const t = setup({}, 'qm-k');
    t.replyWith(() => {
      t.advance(37.4);
      return Promise.resolve({ status: 503, body: 'busy' });
    });
    await expect(t.api.ping()).resolves.toEqual({
      status: 503,
      ms: 37,
      ok: false,
      proxy: '',
      body: 'busy',
    });
    expect(t.sent[0]).toEqual({ method: 'GET', url: 'https://api.test/v1/models', headers: {} });
  });

  it.each([
    ['no argument uses the stored route', undefined, 'http://p:1'],
    ['an empty text tests direct', '', ''],
    ['null tests direct', null, ''],
    ['a route is trimmed', ' socks5h://q:2 ', 'socks5h://q:2'],
  ])('%s', async (_name, route, used) => {
    const t = setup({ 'quil.proxy': 'http://p:1', 'quil.proxy_on': '1' });
    const result = await t.api.ping(route);
    expect(result.proxy).toBe(used);
    expect(t.sent[0]!.proxy).toBe(used || undefined);
  });

  it('rejects a transport failure as a network error', async () => {
    const t = setup();
    t.fail('网络错误：timeout');
    expect(await rejection(t.api.ping())).toMatchObject({
      code: 'network',
      message: '网络错误：timeout',
    });
  });

  it('never reports a negative time', async () => {
    const t = setup();
    t.replyWith(() => {
      t.advance(-5);
      return Promise.resolve({ status: 200, body: '' });
    });
    expect((await t.api.ping()).ms).toBe(0);
  });
});
