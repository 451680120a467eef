import { describe, expect, it, vi } from 'vitest';
import { guardClose, type CloseTransport } from './close-guard';

function fakeShell() {
  let handler: (() => void) | undefined;
  const answers: (string | null)[] = [];
  const transport: CloseTransport = {
    onCloseRequested: vi.fn(async (h: () => void) => {
      handler = h;
      return () => {
        handler = undefined;
      };
    }),
    closeReady: vi.fn(async (error: string | null) => void answers.push(error)),
  };
  return {
    transport,
    answers,
    request: (): void => handler?.(),
    listening: (): boolean => handler !== undefined,
  };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('guardClose', () => {
  const outcomes: [string, () => Promise<true | string>, string | null][] = [
    ['saved', async () => true, null],
    ['a failed save', async () => '保存失败（/out/x.txt）：No space left on device', '保存失败（/out/x.txt）：No space left on device'],
    [
      'a thrown failure',
      async () => {
        throw new Error('写入失败');
      },
      '写入失败',
    ],
  ];
  it.each(outcomes)('answers the shell after %s', async (_label, stopAndSave, expected) => {
    const shell = fakeShell();
    await guardClose(shell.transport, stopAndSave);
    shell.request();
    await settle();
    expect(shell.answers).toEqual([expected]);
  });

  it('answers once while a save is under way, and again for a later close', async () => {
    const shell = fakeShell();
    let finish: (v: true | string) => void = () => {};
    const stopAndSave = vi.fn(() => new Promise<true | string>((resolve) => (finish = resolve)));
    await guardClose(shell.transport, stopAndSave);
    shell.request();
    shell.request();
    expect(stopAndSave).toHaveBeenCalledTimes(1);
    expect(shell.answers).toEqual([]);
    finish('保存失败');
    await settle();
    expect(shell.answers).toEqual(['保存失败']);
    shell.request();
    finish(true);
    await settle();
    expect(shell.answers).toEqual(['保存失败', null]);
  });

  it('stops answering once unlistened', async () => {
    const shell = fakeShell();
    const unlisten = await guardClose(shell.transport, async () => true);
    unlisten();
    expect(shell.listening()).toBe(false);
  });
});
