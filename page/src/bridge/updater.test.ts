import { describe, expect, test } from 'vitest';
import type { BridgeEvent, ShellBridge } from './shell';
import { createProcess, createUpdater, type DownloadEvent } from './updater';

// A bridge whose "update_install" emits the given events while it runs, as the shell does.
function fakeBridge(answers: Record<string, unknown>, events: DownloadEvent[] = []) {
  const calls: string[] = [];
  const listeners = new Map<string, (e: BridgeEvent<unknown>) => void>();
  const bridge: ShellBridge = {
    commands: {
      async invoke(name, args) {
        calls.push(`${name} ${JSON.stringify(args)}`);
        if (name === 'update_install') for (const e of events) listeners.get('update-progress')?.({ payload: e });
        const answer = answers[name];
        if (answer instanceof Error) throw answer.message;
        return answer;
      },
    },
    events: {
      async listen(name, handler) {
        calls.push(`listen ${name}`);
        listeners.set(name, handler as (e: BridgeEvent<unknown>) => void);
        return () => {
          calls.push(`unlisten ${name}`);
          listeners.delete(name);
        };
      },
    },
  };
  return { bridge, calls };
}

describe('the update facility on the page', () => {
  test('nothing newer answers null', async () => {
    const { bridge } = fakeBridge({ update_check: null });
    expect(await createUpdater(bridge).check()).toBeNull();
  });

  test('an offer downloads with its progress events in order, listening only meanwhile', async () => {
    const events: DownloadEvent[] = [
      { event: 'Started', data: { contentLength: 4 } },
      { event: 'Progress', data: { chunkLength: 4 } },
      { event: 'Finished', data: {} },
    ];
    const { bridge, calls } = fakeBridge(
      { update_check: { version: '4.0.15', body: '说明', date: null }, update_install: null },
      events,
    );
    const update = await createUpdater(bridge).check();
    expect(update).toMatchObject({ version: '4.0.15', body: '说明' });
    const seen: DownloadEvent[] = [];
    await update!.downloadAndInstall((e) => seen.push(e));
    expect(seen).toEqual(events);
    expect(calls).toEqual(['update_check {}', 'listen update-progress', 'update_install {}', 'unlisten update-progress']);
  });

  test('a refused installation rejects with the backend text and stops listening', async () => {
    const { bridge, calls } = fakeBridge({
      update_check: { version: '4.0.15', body: null, date: null },
      update_install: new Error('签名无效：下载的文件与签名不符'),
    });
    const update = await createUpdater(bridge).check();
    await expect(update!.downloadAndInstall(() => {})).rejects.toBe('签名无效：下载的文件与签名不符');
    expect(calls.at(-1)).toBe('unlisten update-progress');
  });

  test('relaunch is the one process operation', async () => {
    const { bridge, calls } = fakeBridge({ relaunch: null });
    const process = createProcess(bridge);
    await process.relaunch();
    expect(calls).toEqual(['relaunch {}']);
    expect(Object.keys(process)).toEqual(['relaunch']);
  });
});
