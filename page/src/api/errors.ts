// The error of every service call, and the one short text the page shows for any failure.

export const DEFAULT_ERROR_MESSAGE = '请求失败';
export const NETWORK_DOWN = '网络不通，请稍后重试';
const SOMETHING_WRONG = '出错了，请稍后重试';
const TOO_MANY = '请求过于频繁，请稍后再试';

export class ApiError extends Error {
  readonly code: string;
  readonly status: number;
  readonly retryAfter: number | null;
  readonly extra: unknown;

  constructor(
    code?: string | null,
    message?: string | null,
    status?: number | null,
    retryAfter?: number | null,
    extra?: unknown,
  ) {
    super(message || DEFAULT_ERROR_MESSAGE);
    this.name = 'ApiError';
    this.code = code || 'error';
    this.status = status || 0;
    this.retryAfter = retryAfter ?? null;
    this.extra = extra ?? null;
  }
}

interface ErrorLike {
  code?: unknown;
  message?: unknown;
  status?: unknown;
  retryAfter?: unknown;
}

export function apiErrorText(error: unknown): string {
  if (error === null || error === undefined || error === false || error === '') {
    return SOMETHING_WRONG;
  }
  if (typeof error === 'string') return error;
  const e = error as ErrorLike;
  const message = typeof e.message === 'string' ? e.message : '';
  if (e.code === 'network' || e.status === 0) return message || NETWORK_DOWN;
  if (e.status === 429) {
    const wait =
      e.retryAfter === null || e.retryAfter === undefined ? '' : `（${e.retryAfter} 秒后重试）`;
    return (message || TOO_MANY) + wait;
  }
  return message || SOMETHING_WRONG;
}
