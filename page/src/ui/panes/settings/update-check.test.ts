// @vitest-environment happy-dom
import { describe, expect, it } from 'vitest';
import type { ShellBridge } from '../../../bridge/shell';
import { createShellTransport } from '../../../bridge/transport';
import { fakeTransport, mount, settle, type FakeTransport, type Mounted } from '../../testing';

// A fake transport whose update operations are the shell transport's over a bridge answering
// from a table.
function withBridge(answers: Record<string, unknown>): { fake: FakeTransport; invoked: string[] } {
  const invoked: string[] = [];
  const bridge: ShellBridge = {
    commands: {
      async invoke(name) {
        invoked.push(name);
        const answer = answers[name];
        if (typeof answer === 'string' && answer.startsWith('!')) throw answer.slice(1);
        return answer;
      },
    },
    events: { listen: async () => () => {} },
  };
  const fake = fakeTransport();
  fake.shell.updates = createShellTransport(bridge).updates;
  return { fake, invoked };
}

const state = (m: Mounted) => {
  const button = m.byId<HTMLButtonElement>('btn-check-update');
  return { note: m.byId('update-note').textContent, button: button.textContent, disabled: button.disabled };
};

// Waits for the flow, which loads its interfaces with a dynamic import.
async function checkAndWait(m: Mounted, done: (s: ReturnType<typeof state>) => boolean) {
  m.byId('btn-check-update').click();
  for (let i = 0; i < 100 && !done(state(m)); i++) {
    await new Promise((r) => setTimeout(r, 5));
    await settle();
  }
}

describe('the about box', () => {
  it('ends the settings pane with the version, the check button and an empty note', async () => {
    const m = await mount();
    const box = m.byId('pane-settings').querySelectorAll('.sbox');
    const about = box[box.length - 1]!;
    expect(about.querySelector('.sbox-title')?.textContent).toBe('关于');
    expect([...about.querySelectorAll('[id]')].map((n) => n.id)).toEqual([
      'about-version',
      'btn-check-update',
      'update-note',
    ]);
    expect(m.byId('btn-check-update').className).toBe('btn ghost small');
    expect(m.byId('update-note').className).toBe('kv muted');
    expect(state(m)).toEqual({ note: '', button: '检查更新', disabled: false });
  });

  it('outside the shell says so and leaves the button as it was', async () => {
    const m = await mount({ fake: fakeTransport({ shell: false }) });
    await checkAndWait(m, (s) => s.note !== '');
    expect(state(m)).toEqual({ note: '这个版本不支持自动更新。', button: '检查更新', disabled: false });
  });

  it('does not check at start-up, and says the version is the latest when nothing is newer', async () => {
    const { fake, invoked } = withBridge({ update_check: null });
    const m = await mount({ fake });
    expect(invoked).toEqual([]);
    await checkAndWait(m, (s) => s.note !== '');
    expect(invoked).toEqual(['update_check']);
    expect(state(m)).toEqual({ note: '已是最新版本（4.0.14）。', button: '检查更新', disabled: false });
  });

  it('shows a failed check with the backend text and enables the button again', async () => {
    const { fake } = withBridge({ update_check: '!更新清单不是有效的JSON' });
    const m = await mount({ fake });
    await checkAndWait(m, (s) => s.note !== '');
    expect(state(m)).toEqual({ note: '检查更新失败：更新清单不是有效的JSON', button: '检查更新', disabled: false });
  });
});
