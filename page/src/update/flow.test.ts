import { describe, expect, test } from 'vitest';
import type { DownloadEvent, Update } from '../bridge/updater';
import { progressNote, runUpdateFlow, type UpdateFacilities } from './flow';

// Records the view as a user sees it: every note in turn and the button's states.
function recorder() {
  const notes: string[] = [];
  const button: string[] = [];
  return {
    notes,
    button,
    view: {
      note: (text: string) => notes.push(text),
      checking: (on: boolean) => button.push(on ? '检查中…' : '检查更新'),
    },
  };
}

function offer(events: DownloadEvent[], opts: { body?: string | null; fail?: unknown } = {}): Update {
  return {
    version: '4.0.15',
    body: opts.body === undefined ? '修复若干问题' : opts.body,
    date: '2026-03-07T09:30:15Z',
    async downloadAndInstall(onEvent) {
      for (const e of events) onEvent(e);
      if (opts.fail !== undefined) throw opts.fail;
    },
  };
}

function facilities(update: Update | null | Error, relaunch: () => Promise<void> = async () => {}): UpdateFacilities {
  return {
    inShell: true,
    loadUpdater: async () => ({
      check: async () => {
        if (update instanceof Error) throw update;
        return update;
      },
    }),
    loadProcess: async () => ({ relaunch }),
  };
}

const download: DownloadEvent[] = [
  { event: 'Started', data: { contentLength: 3584 } },
  { event: 'Progress', data: { chunkLength: 1536 } },
  { event: 'Progress', data: { chunkLength: 2048 } },
  { event: 'Finished', data: {} },
];

describe('the update flow', () => {
  test('outside the shell it says so and leaves the button alone', async () => {
    const r = recorder();
    await runUpdateFlow(r.view, { ...facilities(null), inShell: false }, '4.0.14');
    expect(r.notes).toEqual(['这个版本不支持自动更新。']);
    expect(r.button).toEqual([]);
  });

  test('nothing newer: the running version, and the button is back', async () => {
    const r = recorder();
    await runUpdateFlow(r.view, facilities(null), '4.0.14');
    expect(r.notes).toEqual(['已是最新版本（4.0.14）。']);
    expect(r.button).toEqual(['检查中…', '检查更新']);
  });

  test('an offer is announced, downloaded piece by piece, installed and restarted', async () => {
    const r = recorder();
    let relaunched = 0;
    await runUpdateFlow(r.view, facilities(offer(download), async () => void relaunched++), '4.0.14');
    expect(r.notes).toEqual([
      '发现新版本 4.0.15：修复若干问题',
      '正在下载 2 KB…',
      '正在下载 2 KB…',
      '下载完成，正在安装…',
      '安装完成，正在重启…',
    ]);
    expect(relaunched).toBe(1);
    expect(r.button).toEqual(['检查中…']);
  });

  test('an offer without notes ends the announcement at the colon', async () => {
    const r = recorder();
    await runUpdateFlow(r.view, facilities(offer([], { body: null })), '4.0.14');
    expect(r.notes[0]).toBe('发现新版本 4.0.15：');
  });

  test.each([
    [
      'a failed check with a message',
      new Error('网络错误：Connection refused'),
      '检查更新失败：网络错误：Connection refused',
    ],
    [
      'a bad signature, as the backend rejects it',
      offer(download, { fail: '签名无效：下载的文件与签名不符' }),
      '检查更新失败：签名无效：下载的文件与签名不符',
    ],
  ])('%s ends in the failure note with the button back', async (_name, update, note) => {
    const r = recorder();
    await runUpdateFlow(r.view, facilities(update as Update | Error), '4.0.14');
    expect(r.notes.at(-1)).toBe(note);
    expect(r.button).toEqual(['检查中…', '检查更新']);
  });

  test('a facility that cannot be loaded is a failed check', async () => {
    const r = recorder();
    const broken: UpdateFacilities = { ...facilities(null), loadUpdater: () => Promise.reject(new Error('模块加载失败')) };
    await runUpdateFlow(r.view, broken, '4.0.14');
    expect(r.notes).toEqual(['检查更新失败：模块加载失败']);
    expect(r.button).toEqual(['检查更新']);
  });

  test('a failed restart after a good installation asks for a manual one', async () => {
    const r = recorder();
    await runUpdateFlow(r.view, facilities(offer([]), () => Promise.reject(new Error('no'))), '4.0.14');
    expect(r.notes.slice(-2)).toEqual(['安装完成，正在重启…', '安装完成，请手动重启客户端。']);
    expect(r.button).toEqual(['检查中…', '检查更新']);
  });
});

describe('progress notes', () => {
  test.each([
    ['1,536 bytes round to 2 KB', { event: 'Progress', data: { chunkLength: 1536 } }, '正在下载 2 KB…'],
    ['511 bytes round to 0 KB', { event: 'Progress', data: { chunkLength: 511 } }, '正在下载 0 KB…'],
    ['a missing length counts as 0', { event: 'Progress', data: {} }, '正在下载 0 KB…'],
    ['Finished', { event: 'Finished', data: {} }, '下载完成，正在安装…'],
    ['Started changes nothing', { event: 'Started', data: { contentLength: 10 } }, null],
  ] as [string, DownloadEvent, string | null][])('%s', (_name, event, note) => {
    expect(progressNote(event)).toBe(note);
  });
});
