// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { PaneEntry } from './context';
import { CANNOT_OPEN, CANNOT_OPEN_HERE } from './links';
import { TOAST_MS } from './toast';
import { fakeTransport, mount, sealed, settle } from './testing';

afterEach(() => {
  vi.useRealTimers();
});

// A pane that records which of its start-up hooks ran, in order, among the transport's calls.
function probePanes(log: string[]): PaneEntry[] {
  return [
    {
      tab: 'continue',
      create(ctx) {
        Object.assign(ctx.actions, {
          refreshRunControls: () => log.push('refreshRunControls'),
          seedExample: () => log.push('seedExample'),
          scheduleTokenCount: () => log.push('scheduleTokenCount'),
        });
        return { root: ctx.document.createTextNode('') };
      },
    },
    {
      tab: 'results',
      create(ctx) {
        ctx.actions.refreshResults = async (withToast) =>
          void log.push(`refreshResults(${withToast})`);
        return { root: ctx.document.createTextNode('') };
      },
    },
    {
      tab: 'settings',
      create(ctx) {
        Object.assign(ctx.actions, {
          showStoredBaseUrl: () => log.push('showStoredBaseUrl'),
          showStoredProxy: () => log.push('showStoredProxy'),
          updateProxyUi: () => log.push('updateProxyUi'),
          showStoredOutDir: () => log.push('showStoredOutDir'),
          loadMe: async () => void log.push('loadMe'),
        });
        return { root: ctx.document.createTextNode('') };
      },
    },
  ];
}

describe('first start', () => {
  it('shows the dark theme, the first tab, a direct route and no key', async () => {
    const m = await mount();
    expect(document.documentElement.getAttribute('data-theme')).toBe('dark');
    expect(m.byId('btn-theme').textContent).toBe('深色');
    expect(m.controller.state.tab).toBe('continue');
    expect(m.byId('tab-continue').className).toBe('tab active');
    expect(m.byId('tab-continue').getAttribute('aria-selected')).toBe('true');
    expect(m.byId('tab-settings').getAttribute('aria-selected')).toBe('false');
    expect([
      m.byId('pane-continue').hidden,
      m.byId('pane-results').hidden,
      m.byId('pane-settings').hidden,
    ]).toEqual([false, true, true]);
    expect(m.byId('top-proxy').textContent).toBe('直连');
    expect(m.byId('top-key').textContent).toBe('未设置Key');
    expect(m.byId('top-key').title).toBe('点击填写或更换 API Key');
    expect(m.byId('btn-top-logout').hidden).toBe(true);
    expect(m.byId('toast').hidden).toBe(true);
    expect(document.querySelector('.brand-ver')?.textContent).toBe('V4.0.14');
  });

  it('fills the settings fields from the storage', async () => {
    const m = await mount({
      storage: {
        'quillmere.base_url': 'https://api.other.example/',
        'quil.proxy': 'http://10.0.0.1:3128',
        'quil.outdir': '/data/out',
      },
    });
    const values = ['input-base', 'input-proxy-host', 'input-proxy-port', 'input-outdir'].map(
      (id) => m.byId<HTMLInputElement>(id).value,
    );
    expect(values).toEqual(['https://api.other.example', '10.0.0.1', '3128', '/data/out']);
    expect(m.byId('top-proxy').textContent).toBe('经代理 10.0.0.1:3128');
  });

  it('builds every button with type "button"', async () => {
    await mount();
    const types = [...document.querySelectorAll('button')].map((b) => b.type);
    expect(types.length).toBeGreaterThan(4);
    expect(new Set(types)).toEqual(new Set(['button']));
  });

  it('runs the start-up steps in order, recovering the key before anything else', async () => {
    const log: string[] = [];
    const fake = fakeTransport();
    const m = await mount({
      fake,
      panes: probePanes(log),
      storage: { 'quil.key': sealed('qm-abcdefghij') },
    });
    expect(fake.ops()[0]).toBe('recoverSecret');
    expect(m.controller.store.key()).toBe('qm-abcdefghij');
    // The example seeding waits for the first frame to be drawn.
    await vi.waitFor(() => expect(log).toContain('seedExample'));
    expect(log).toEqual([
      'scheduleTokenCount',
      'showStoredBaseUrl',
      'showStoredProxy',
      'updateProxyUi',
      'showStoredOutDir',
      'refreshRunControls',
      'refreshResults(false)',
      'loadMe',
      'seedExample',
    ]);
  });

  it('recovers the key, asks for the default folder, then loads the account', async () => {
    const fake = fakeTransport();
    fake.json('GET /v1/me', 200, { balance_usd: 2 });
    await mount({ fake, storage: { 'quil.key': sealed('qm-abcdefghij') } });
    const watched = ['recoverSecret', 'resultsDir', 'GET /v1/me'];
    expect(fake.ops().filter((op) => watched.includes(op))).toEqual(watched);
  });

  it.each([
    ['recovery fails', () => Promise.reject('密钥恢复失败：坏了'), ['密钥恢复失败：坏了', 'toast err']],
    ['the stored form cannot be read', () => Promise.resolve(null), null],
  ])('starts without a key when %s, with the backend text if it gave one', async (_name, recover, shown) => {
    const fake = fakeTransport();
    fake.shell.recoverSecret = vi.fn(recover);
    const m = await mount({ fake, storage: { 'quil.key': sealed('qm-abcdefghij') } });
    expect(m.byId('top-key').textContent).toBe('未设置Key');
    const toast = m.byId('toast');
    expect(toast.hidden ? null : [toast.textContent, toast.className]).toEqual(shown);
  });

  it('does not load the account without a key', async () => {
    const log: string[] = [];
    await mount({ panes: probePanes(log) });
    expect(log).not.toContain('loadMe');
  });
});

describe('tabs', () => {
  it.each([
    ['results', 'results'],
    ['settings', 'settings'],
    ['continue', 'continue'],
    ['manuscript', 'manuscript'],
    ['an unknown name', 'continue'],
  ])('showing %s shows the %s section only', async (name, shown) => {
    const m = await mount();
    m.controller.actions.setTab(name === 'an unknown name' ? 'bogus' : name);
    for (const tab of ['continue', 'results', 'settings', 'manuscript']) {
      expect(m.byId('pane-' + tab).hidden).toBe(tab !== shown);
      expect(m.byId('tab-' + tab).className).toBe(tab === shown ? 'tab active' : 'tab');
      expect(m.byId('tab-' + tab).getAttribute('aria-selected')).toBe(String(tab === shown));
    }
  });

  it('reloads the results list each time the results tab is shown', async () => {
    const log: string[] = [];
    const m = await mount({ panes: probePanes(log) });
    log.length = 0;
    await m.click('tab-results');
    await m.click('tab-settings');
    await m.click('tab-results');
    expect(log).toEqual(['refreshResults(false)', 'refreshResults(false)']);
  });
});

describe('theme', () => {
  it.each([
    ['nothing stored', undefined, 'dark', '深色'],
    ['light stored', 'light', 'light', '浅色'],
    ['dark stored', 'dark', 'dark', '深色'],
    ['an unknown value stored', 'sepia', 'dark', '深色'],
  ])('applies the stored theme with %s', async (_name, stored, theme, label) => {
    const m = await mount({ storage: stored ? { 'quil.theme': stored } : {} });
    expect(document.documentElement.getAttribute('data-theme')).toBe(theme);
    expect(m.byId('btn-theme').textContent).toBe(label);
    // An unknown value stays until the button is pressed.
    expect(m.data.get('quil.theme')).toBe(stored);
  });

  it('toggles, stores and names the theme in force, the second toast replacing the first', async () => {
    const m = await mount();
    await m.click('btn-theme');
    expect(document.documentElement.getAttribute('data-theme')).toBe('light');
    expect(m.byId('btn-theme').textContent).toBe('浅色');
    expect(m.data.get('quil.theme')).toBe('light');
    expect(m.byId('toast').textContent).toBe('已切到浅色');
    await m.click('btn-theme');
    expect(m.data.get('quil.theme')).toBe('dark');
    expect(m.byId('btn-theme').textContent).toBe('深色');
    expect(m.byId('toast').textContent).toBe('已切到深色');
    expect(document.querySelectorAll('.toast')).toHaveLength(1);
  });
});

describe('toast', () => {
  it('hides 4,200 ms after the last notice, which replaces the text and the look', async () => {
    vi.useFakeTimers();
    const m = await mount();
    const toast = m.byId('toast');
    m.controller.toast('一', 'err');
    expect([toast.hidden, toast.className, toast.textContent]).toEqual([false, 'toast err', '一']);
    vi.advanceTimersByTime(TOAST_MS - 1000);
    m.controller.toast('二');
    expect([toast.className, toast.textContent]).toEqual(['toast', '二']);
    vi.advanceTimersByTime(TOAST_MS - 1);
    expect(toast.hidden).toBe(false);
    vi.advanceTimersByTime(1);
    expect(toast.hidden).toBe(true);
  });

  it('carries an action beside its text, run once by its button, gone with the next notice', async () => {
    vi.useFakeTimers();
    const m = await mount();
    const run = vi.fn();
    m.controller.toast('已清空', undefined, { label: '撤销', run });
    const button = m.byId<HTMLButtonElement>('toast-action');
    expect([m.byId('toast').textContent, button.textContent, button.hidden]).toEqual(['已清空', '撤销', false]);
    button.click();
    expect([run.mock.calls.length, m.byId('toast').hidden, button.hidden]).toEqual([1, true, true]);
    m.controller.toast('已清空', undefined, { label: '撤销', run });
    m.controller.toast('已切到浅色');
    expect(button.hidden).toBe(true);
    m.controller.toast('已清空', undefined, { label: '撤销', run });
    vi.advanceTimersByTime(TOAST_MS);
    expect([m.byId('toast').hidden, button.hidden, run.mock.calls.length]).toEqual([true, true, 1]);
  });

  it('sets markup as plain text', async () => {
    const m = await mount();
    m.controller.toast('<b>x</b>');
    expect(m.byId('toast').textContent).toBe('<b>x</b>');
    expect(m.byId('toast').children).toHaveLength(0);
  });
});

describe('opening a web address', () => {
  it.each([
    ['in the shell', 'ok', null],
    ['refused by the backend', 'refused', CANNOT_OPEN],
    ['outside the shell', 'none', CANNOT_OPEN_HERE],
  ] as const)('%s', async (_name, mode, prefix) => {
    const fake = fakeTransport({ shell: mode !== 'none' });
    if (mode === 'refused') fake.shell.openUrl = vi.fn(() => Promise.reject('不允许打开该地址：x'));
    const m = await mount({ fake });
    const url = 'https://quillmere.example/terms';
    await expect(m.controller.actions.openExternal(url)).resolves.toBeNull();
    await settle();
    const toast = m.byId('toast');
    if (prefix === null) {
      expect(fake.ops()).toContain('openUrl');
      expect(toast.hidden).toBe(true);
    } else {
      expect([toast.textContent, toast.className]).toEqual([prefix + url, 'toast err']);
    }
  });
});
