import { describe, expect, it } from 'vitest';
import { ApiError, apiErrorText } from './errors';

describe('ApiError', () => {
  it('fills defaults for empty parts', () => {
    const e = new ApiError('', '', 0);
    expect(e).toBeInstanceOf(Error);
    expect(e).toMatchObject({
      name: 'ApiError',
      code: 'error',
      message: '请求失败',
      status: 0,
      retryAfter: null,
      extra: null,
    });
  });

  it('keeps what it is given', () => {
    const e = new ApiError('rate_limited', '慢点', 429, 12, { a: 1 });
    expect(e).toMatchObject({
      code: 'rate_limited',
      message: '慢点',
      status: 429,
      retryAfter: 12,
      extra: { a: 1 },
    });
  });
});

describe('API error text', () => {
  it.each([
    ['no error', null, '出错了，请稍后重试'],
    [
      'a network error with its text',
      new ApiError('network', '网络错误：refused', 0),
      '网络错误：refused',
    ],
    ['a network error without text', { code: 'network', message: '' }, '网络不通，请稍后重试'],
    ['status 0 with another code', { code: 'x', status: 0, message: '' }, '网络不通，请稍后重试'],
    ['429 with retry_after', new ApiError('rate', '稍后再来', 429, 12), '稍后再来（12 秒后重试）'],
    [
      '429 from request without a service message',
      new ApiError('http_429', '请求失败（HTTP 429）', 429, null),
      '请求失败（HTTP 429）',
    ],
    [
      '429 with an empty message',
      { status: 429, message: '', retryAfter: 3 },
      '请求过于频繁，请稍后再试（3 秒后重试）',
    ],
    ['429 with retryAfter 0', { status: 429, message: 'm', retryAfter: 0 }, 'm（0 秒后重试）'],
    [
      'another status',
      new ApiError('http_500', '请求失败（HTTP 500）', 500),
      '请求失败（HTTP 500）',
    ],
    ['another status without message', { status: 500, message: '' }, '出错了，请稍后重试'],
    ['a plain error', new Error('坏了'), '坏了'],
    ['a thrown string', '字符串错误', '字符串错误'],
  ])('%s', (_name, error, text) => {
    expect(apiErrorText(error)).toBe(text);
  });
});
