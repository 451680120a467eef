// The page's client of the service's HTTP API. It turns a path and a few options into a request
// for the transport and the answer into a parsed value or an ApiError; it reads the settings at
// every call, so a changed address, key or proxy applies to the next one.
import type { HttpRequest, HttpResponse } from '../bridge/transport';
import { ApiError, NETWORK_DOWN } from './errors';
import type { SettingsStore } from '../settings/store';
import { trimWhiteSpace } from '../text/whitespace';
import { isRecord } from '../text/values';
import { systemClock, type Clock } from '../time/clock';

export interface RequestOptions {
  auth?: boolean;
  credential?: string;
  method?: string;
  body?: unknown;
  proxy?: string | null;
}

export interface PingResult {
  status: number;
  ms: number;
  ok: boolean;
  proxy: string;
  body: string;
}

export interface TokenCounts {
  counts?: number[];
  prompt_tokens?: number;
  limit?: number;
  [member: string]: unknown;
}

export interface ApiClientOptions {
  transport: { request(req: HttpRequest): Promise<HttpResponse> };
  store: SettingsStore;
  onUnauthorized?: (message: string) => void;
  clock?: Clock;
}

// A parsed answer: usually an object, but any JSON value the service sends comes through as it is.
export type Answer = unknown;

// A service request as the transport takes it, before it is sent or streamed.
export interface ServiceRequest {
  method: string;
  url: string;
  headers: Record<string, string>;
  body?: string;
  proxy?: string;
}

export interface ApiClient {
  store: SettingsStore;
  buildUrl(path: string): string;
  // The streamed POST of `body` to `path` with the stored key, for the transport's `stream`.
  streamRequest(path: string, body: unknown): ServiceRequest;
  request(path: string, options?: RequestOptions): Promise<Answer>;
  ping(route?: string | null): Promise<PingResult>;
  me(options?: RequestOptions): Promise<Answer>;
  models(): Promise<Answer>;
  tokenize(texts: string[]): Promise<TokenCounts | null>;
  tokenizeParts(p1: string, p2: string, skel: string): Promise<TokenCounts | null>;
  usage(from: string, to: string): Promise<Answer>;
  requests(limit?: number | string | null): Promise<Answer>;
}

const BAD_PATH = '请求路径必须以 / 开头';

function parseBody(body: string): unknown {
  if (body === '') return undefined;
  try {
    return JSON.parse(body);
  } catch {
    // A body that is not JSON carries no parsed value (an HTML error page, for instance).
    return undefined;
  }
}

export function member(value: unknown, name: string): unknown {
  return isRecord(value) ? value[name] : undefined;
}

function retrySeconds(value: unknown): number | null {
  if (value === null || value === undefined || value === '') return null;
  const seconds = Number(value);
  return Number.isFinite(seconds) ? seconds : null;
}

function networkError(reason: unknown): ApiError {
  const message = member(reason, 'message');
  const text = typeof reason === 'string' ? reason : typeof message === 'string' ? message : '';
  return new ApiError('network', text || NETWORK_DOWN, 0, null);
}

export function createApiClient(options: ApiClientOptions): ApiClient {
  const { transport, store } = options;
  const onUnauthorized = options.onUnauthorized ?? (() => {});
  const clock = options.clock ?? systemClock;

  const buildUrl = (path: string): string => {
    const text = String(path);
    if (!text.startsWith('/')) throw new ApiError('bad_path', BAD_PATH, 0);
    return store.baseUrl() + text;
  };

  const routeOf = (value: string | null | undefined): string =>
    trimWhiteSpace(value === null || value === undefined ? '' : String(value));

  const send = async (req: HttpRequest): Promise<HttpResponse | null | undefined> => {
    try {
      return await transport.request(req);
    } catch (reason) {
      throw networkError(reason);
    }
  };

  // The one place a request gets its address, key, content type, accepted type and route.
  const serviceRequest = (
    path: string,
    opts: RequestOptions & { accept?: string },
  ): ServiceRequest => {
    const headers: Record<string, string> = {};
    if (opts.auth !== false) {
      const credential = opts.credential !== undefined ? String(opts.credential) : store.key();
      if (credential !== '') headers.Authorization = 'Bearer ' + credential;
    }
    const req: ServiceRequest = { method: opts.method || 'GET', url: buildUrl(path), headers };
    if (opts.body !== undefined) {
      headers['Content-Type'] = 'application/json';
      req.body = JSON.stringify(opts.body);
    }
    if (opts.accept !== undefined) headers.Accept = opts.accept;
    const route = opts.proxy === undefined ? store.proxy() : opts.proxy ? routeOf(opts.proxy) : '';
    if (route !== '') req.proxy = route;
    return req;
  };

  const sendTo = async (req: ServiceRequest, auth: boolean): Promise<Answer> => {
    const answer = await send(req);
    const status = typeof answer?.status === 'number' ? answer.status : 0;
    const body = typeof answer?.body === 'string' ? answer.body : '';
    const parsed = parseBody(body);
    if (!answer || status < 200 || status > 299) {
      const details = member(parsed, 'error');
      const serviceMessage = member(details, 'message');
      const message =
        typeof serviceMessage === 'string' && serviceMessage !== ''
          ? serviceMessage
          : `请求失败（HTTP ${status}）`;
      if (status === 401 && auth) onUnauthorized(message);
      const code = member(details, 'code');
      throw new ApiError(
        typeof code === 'string' && code !== '' ? code : `http_${status}`,
        message,
        status,
        retrySeconds(member(details, 'retry_after')),
        member(details, 'extra'),
      );
    }
    // Nothing usable (no body, no JSON, null, false, 0, "") reads as an empty answer.
    return parsed ? parsed : {};
  };

  // Not async itself: a bad path throws before any promise exists.
  const request = (path: string, opts: RequestOptions = {}): Promise<Answer> =>
    sendTo(serviceRequest(path, opts), opts.auth !== false);

  const quietly = (path: string, body: unknown): Promise<TokenCounts | null> =>
    request(path, { auth: false, method: 'POST', body }).then(
      (answer) => answer as TokenCounts,
      // Token counts are a convenience: any failure just means no counts this time.
      () => null,
    );

  return {
    store,
    buildUrl,
    request,
    streamRequest: (path, body) =>
      serviceRequest(path, { method: 'POST', body, accept: 'text/event-stream' }),
    async ping(route) {
      const req = serviceRequest('/v1/models', { auth: false, proxy: route });
      const proxy = req.proxy ?? '';
      const started = clock.now();
      const answer = await send(req);
      const status = typeof answer?.status === 'number' ? answer.status : 0;
      return {
        status,
        ms: Math.max(0, Math.round(clock.now() - started)),
        ok: status >= 200 && status <= 299,
        proxy,
        body: typeof answer?.body === 'string' ? answer.body : '',
      };
    },
    me: (opts = {}) => request('/v1/me', { ...opts, auth: true }),
    models: () => request('/v1/models', { auth: false }),
    tokenize: (texts) => quietly('/v1/tokenize', { texts }),
    tokenizeParts: (p1, p2, skel) => quietly('/v1/tokenize', { p1, p2, skel }),
    usage: (from, to) =>
      request(
        `/v1/usage?from=${encodeURIComponent(String(from))}&to=${encodeURIComponent(String(to))}`,
      ),
    requests: (limit) => {
      const missing = limit === undefined || limit === null || limit === 0 || limit === '';
      return request(`/v1/requests?limit=${missing ? 30 : String(limit)}`);
    },
  };
}
