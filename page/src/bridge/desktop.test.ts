import { describe, expect, it } from 'vitest';
import { base64OfBytes, splitNetworkError } from './desktop';

describe('base64OfBytes', () => {
  it.each([
    ['empty', new Uint8Array([])],
    ['every byte value', Uint8Array.from({ length: 256 }, (_, i) => i)],
    // Longer than one piece, so the pieces must join without a seam.
    ['beyond one piece', Uint8Array.from({ length: 0x8000 * 2 + 7 }, (_, i) => (i * 31) % 256)],
  ])('carries %s byte for byte', (_label, bytes) => {
    const encoded = base64OfBytes(bytes);
    expect(encoded).toBe(Buffer.from(bytes).toString('base64'));
    expect(Uint8Array.from(atob(encoded), (c) => c.charCodeAt(0))).toEqual(bytes);
  });
});

describe('splitNetworkError', () => {
  it.each([
    [
      '网络错误：Failed to connect to 127.0.0.1 port 1 after 0 ms: Couldn\'t connect to server\n无法连接代理 127.0.0.1:1：代理没有响应，检查代理设置或停用代理',
      '网络错误：Failed to connect to 127.0.0.1 port 1 after 0 ms: Couldn\'t connect to server',
      '无法连接代理 127.0.0.1:1：代理没有响应，检查代理设置或停用代理',
    ],
    ['HTTP 400：输入过长', 'HTTP 400：输入过长', null],
  ])('splits %j', (text, message, plain) => {
    expect(splitNetworkError(text)).toEqual({ message, plain });
  });
});
