// @vitest-environment happy-dom
import { describe, expect, it, vi } from 'vitest';
import { NOT_IN_SHELL_REQUEST } from '../../../bridge/transport';
import { DEFAULT_BASE_URL } from '../../../settings/store';
import { SERVICE_PAGES } from '../../links';
import { fakeTransport, mount, sealed, settle, type Mounted } from '../../testing';
import { BAD_ADDRESS } from './base-url-box';

const KEY = 'qm-abcdefghijkl';
const ME = { label: '小明', balance_usd: 1.5 };

const text = (m: Mounted, id: string) => m.byId(id).textContent;
const value = (m: Mounted, id: string) => m.byId<HTMLInputElement>(id).value;
const toast = (m: Mounted) => {
  const node = m.byId('toast');
  return node.hidden ? null : [node.textContent, node.className];
};

async function withKey(options: { me?: unknown; status?: number } = {}) {
  const fake = fakeTransport();
  fake.json('GET /v1/me', options.status ?? 200, options.me ?? ME);
  const m = await mount({ fake, storage: { 'quil.key': sealed(KEY) } });
  return m;
}

describe('key box', () => {
  it('verifies a pasted key, stores it only protected, and shows the account', async () => {
    const fake = fakeTransport();
    fake.json('GET /v1/me', 200, ME);
    const m = await mount({ fake });
    m.controller.actions.setTab('settings');
    m.byId<HTMLInputElement>('input-key').value = `  ${KEY} `;
    await m.click('btn-verify-key');
    expect(fake.requests().at(-1)?.headers).toEqual({ Authorization: 'Bearer ' + KEY });
    await m.controller.store.keyWritten();
    expect(m.data.get('quil.key')).toBe(sealed(KEY));
    expect(value(m, 'input-key')).toBe('');
    expect(text(m, 'top-key')).toBe('qm-abcde…（小明） ｜ 余额 $1.50');
    expect(m.byId('btn-top-logout').hidden).toBe(false);
    expect(m.controller.state.tab).toBe('continue');
    expect(toast(m)).toEqual(['Key已保存', 'toast']);
    expect([
      text(m, 'btn-verify-key'),
      m.byId<HTMLButtonElement>('btn-verify-key').disabled,
    ]).toEqual(['验证并保存', false]);
  });

  it('verifies on Enter in the key field', async () => {
    const fake = fakeTransport();
    fake.json('GET /v1/me', 200, ME);
    const m = await mount({ fake });
    const input = m.byId<HTMLInputElement>('input-key');
    input.value = KEY;
    input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    await settle();
    expect(m.controller.store.key()).toBe(KEY);
  });

  it('shows "验证中…" on a disabled button while the service answers', async () => {
    const fake = fakeTransport();
    let answer!: (r: { status: number; body: string }) => void;
    fake.reply('GET /v1/me', () => new Promise((r) => (answer = r)));
    const m = await mount({ fake });
    m.byId<HTMLInputElement>('input-key').value = KEY;
    await m.click('btn-verify-key');
    const button = m.byId<HTMLButtonElement>('btn-verify-key');
    expect([button.textContent, button.disabled]).toEqual(['验证中…', true]);
    answer({ status: 200, body: '{}' });
    await settle();
    expect([button.textContent, button.disabled]).toEqual(['验证并保存', false]);
  });

  it.each([
    ['an empty field', '   ', null, '请粘贴API Key（qm-…）'],
    [
      'a key the service refuses',
      KEY,
      { status: 401, body: JSON.stringify({ error: { message: 'Key已停用' } }) },
      'Key无效或已被停用：Key已停用',
    ],
    [
      'another service error',
      KEY,
      { status: 500, body: JSON.stringify({ error: { message: '服务维护中' } }) },
      '服务维护中',
    ],
    [
      'a network failure',
      KEY,
      new Error('网络错误：connection refused'),
      '网络错误：connection refused',
    ],
  ] as const)(
    'refuses %s with a clear line and stores nothing',
    async (_name, typed, reply, line) => {
      const fake = fakeTransport();
      if (reply) fake.reply('GET /v1/me', reply);
      const m = await mount({ fake });
      m.byId<HTMLInputElement>('input-key').value = typed;
      await m.click('btn-verify-key');
      expect(fake.requests()).toHaveLength(reply ? 1 : 0);
      expect([text(m, 'key-error'), m.byId('key-error').hidden]).toEqual([line, false]);
      expect(m.data.has('quil.key')).toBe(false);
      expect(m.controller.store.key()).toBe('');
      expect(text(m, 'top-key')).toBe('未设置Key');
    },
  );

  it('removes a stored key that the service refuses while loading the account', async () => {
    const m = await withKey({ status: 401, me: { error: { message: 'Key已被停用' } } });
    expect(m.data.has('quil.key')).toBe(false);
    expect(m.controller.store.key()).toBe('');
    expect(text(m, 'top-key')).toBe('未设置Key');
    expect(m.byId('btn-top-logout').hidden).toBe(true);
    expect(text(m, 'key-error')).toBe('Key无效或已被停用：Key已被停用');
    expect(toast(m)).toEqual(['Key已失效，请重新粘贴', 'toast err']);
  });

  it('drops the stored key too when a newly pasted key is refused', async () => {
    const m = await withKey();
    m.fake.json('GET /v1/me', 401, { error: { message: '无此Key' } });
    m.byId<HTMLInputElement>('input-key').value = 'qm-wrong';
    await m.click('btn-verify-key');
    expect(m.data.has('quil.key')).toBe(false);
    expect(text(m, 'top-key')).toBe('未设置Key');
    expect(text(m, 'key-error')).toBe('Key无效或已被停用：无此Key');
  });

  it('ignores an account answer that arrives after the key was cleared', async () => {
    const fake = fakeTransport();
    let answer!: (r: { status: number; body: string }) => void;
    fake.reply('GET /v1/me', () => new Promise((r) => (answer = r)));
    const m = await mount({ fake, storage: { 'quil.key': sealed(KEY) } });
    await m.click('btn-top-logout');
    answer({ status: 200, body: JSON.stringify(ME) });
    await settle();
    expect(m.controller.state.me).toBeNull();
    expect(text(m, 'top-key')).toBe('未设置Key');
  });

  it('loads the stored key and the balance at start-up', async () => {
    const m = await withKey();
    expect(text(m, 'top-key')).toBe('qm-abcde…（小明） ｜ 余额 $1.50');
    expect(toast(m)).toBeNull();
  });

  it('reports a failed account load other than 401 in an error toast and keeps the key', async () => {
    const m = await withKey({ status: 429, me: { error: { message: '太快了', retry_after: 3 } } });
    expect(toast(m)).toEqual(['太快了（3 秒后重试）', 'toast err']);
    expect(text(m, 'top-key')).toBe('qm-abcde… ｜ 余额 —');
  });

  it.each([
    ['an eight-character key', 'qm-12345', {}, 'qm-12345… ｜ 余额 $0.00'],
    [
      'a longer key with a label',
      KEY,
      { label: '团队', balance_usd: 12.345 },
      'qm-abcde…（团队） ｜ 余额 $12.35',
    ],
    ['a non-numeric balance', KEY, { balance_usd: 'x' }, 'qm-abcde… ｜ 余额 $0.00'],
    ['an answer that is not an object', KEY, 7, 'qm-abcde… ｜ 余额 —'],
  ])('summarises %s', async (_name, key, me, summary) => {
    const fake = fakeTransport();
    fake.json('GET /v1/me', 200, me);
    const m = await mount({ fake, storage: { 'quil.key': sealed(key) } });
    expect(text(m, 'top-key')).toBe(summary);
  });

  it('clears the key from the top bar, focusing the key field', async () => {
    const m = await withKey();
    m.byId<HTMLInputElement>('input-key').value = 'half typed';
    await m.click('btn-top-logout');
    expect(m.data.has('quil.key')).toBe(false);
    expect(text(m, 'top-key')).toBe('未设置Key');
    expect(m.byId('btn-top-logout').hidden).toBe(true);
    expect(value(m, 'input-key')).toBe('');
    expect(toast(m)).toEqual(['已清除Key', 'toast']);
    expect(document.activeElement?.id).toBe('input-key');
    expect(m.controller.state.tab).toBe('continue');
  });

  it('opens the settings tab with the key field focused from the key summary', async () => {
    const m = await mount();
    await m.click('top-key');
    expect(m.controller.state.tab).toBe('settings');
    expect(document.activeElement?.id).toBe('input-key');
  });

  it('shows and hides the key', async () => {
    const m = await mount();
    const input = m.byId<HTMLInputElement>('input-key');
    expect(input.type).toBe('password');
    await m.click('btn-toggle-key');
    expect([input.type, text(m, 'btn-toggle-key')]).toEqual(['text', '隐藏']);
    await m.click('btn-toggle-key');
    expect([input.type, text(m, 'btn-toggle-key')]).toEqual(['password', '显示']);
  });

  it('keeps the key in memory only outside the desktop shell', async () => {
    const fake = fakeTransport({ shell: false });
    const m = await mount({ fake });
    m.byId<HTMLInputElement>('input-key').value = KEY;
    await m.click('btn-verify-key');
    expect(text(m, 'key-error')).toBe(NOT_IN_SHELL_REQUEST);
    expect(m.data.has('quil.key')).toBe(false);
  });
});

describe('API address box', () => {
  it.each([
    ['final slashes', 'https://api.other.example///', 'https://api.other.example'],
    ['a port', ' http://127.0.0.1:8080 ', 'http://127.0.0.1:8080'],
  ])('saves an address with %s, normalised', async (_name, typed, saved) => {
    const m = await mount();
    m.byId<HTMLInputElement>('input-base').value = typed;
    await m.click('btn-save-base');
    expect(m.data.get('quillmere.base_url')).toBe(saved);
    expect(value(m, 'input-base')).toBe(saved);
    expect(text(m, 'base-status')).toBe('已保存：' + saved);
    expect(toast(m)).toEqual(['API地址已保存', 'toast']);
  });

  it.each([
    ['a path', 'https://h.example/api'],
    ['a query', 'https://h.example?x=1'],
    ['a fragment', 'https://h.example#top'],
    ['white space inside', 'https://h .example'],
    ['another scheme', 'ftp://h.example'],
    ['nothing', ''],
  ])('refuses an address with %s and stores nothing', async (_name, typed) => {
    const m = await mount({ storage: { 'quillmere.base_url': 'https://before.example' } });
    for (const button of ['btn-save-base', 'btn-test-base']) {
      m.byId<HTMLInputElement>('input-base').value = typed;
      await m.click(button);
      expect(text(m, 'base-status')).toBe(BAD_ADDRESS);
      expect(m.data.get('quillmere.base_url')).toBe('https://before.example');
    }
    expect(m.fake.requests()).toHaveLength(0);
  });

  it('shows the default for a stored address that fails the rule, leaving it stored', async () => {
    const m = await mount({ storage: { 'quillmere.base_url': 'https://h.example/api' } });
    expect(value(m, 'input-base')).toBe(DEFAULT_BASE_URL);
    expect(m.byId<HTMLInputElement>('input-base').placeholder).toBe(DEFAULT_BASE_URL);
    expect(m.data.get('quillmere.base_url')).toBe('https://h.example/api');
  });

  it.each([
    [
      'models',
      { data: [{ id: 'qm-large' }, { id: 'qm-small' }] },
      '连接正常：qm-large、qm-small（http://127.0.0.1:9）',
    ],
    ['no models', { data: [] }, '连接正常：可用（http://127.0.0.1:9）'],
  ])('tests an address with %s, storing it without "保存"', async (_name, answer, line) => {
    const fake = fakeTransport();
    fake.json('GET /v1/models', 200, answer);
    const m = await withKeyless(fake);
    m.byId<HTMLInputElement>('input-base').value = 'http://127.0.0.1:9/';
    m.byId('btn-test-base').click();
    expect(text(m, 'base-status')).toBe('正在连接 http://127.0.0.1:9 …');
    await settle();
    expect(text(m, 'base-status')).toBe(line);
    expect(m.data.get('quillmere.base_url')).toBe('http://127.0.0.1:9');
    expect(value(m, 'input-base')).toBe('http://127.0.0.1:9/');
    const sent = fake.requests().at(-1);
    expect([sent?.url, sent?.headers]).toEqual(['http://127.0.0.1:9/v1/models', {}]);
    expect(toast(m)).toBeNull();
  });

  it('reports a failed test with the API error text', async () => {
    const fake = fakeTransport();
    fake.reply('GET /v1/models', new Error('网络错误：Could not connect'));
    const m = await withKeyless(fake);
    m.byId<HTMLInputElement>('input-base').value = 'http://127.0.0.1:9';
    await m.click('btn-test-base');
    expect(text(m, 'base-status')).toBe('连接失败：网络错误：Could not connect');
  });

  it('fills in the default without storing it', async () => {
    const m = await mount({ storage: { 'quillmere.base_url': 'https://before.example' } });
    await m.click('btn-default-base');
    expect(value(m, 'input-base')).toBe(DEFAULT_BASE_URL);
    expect(text(m, 'base-status')).toBe('');
    expect(toast(m)).toEqual(['已填入默认地址，点“保存”后生效', 'toast']);
    expect(m.data.get('quillmere.base_url')).toBe('https://before.example');
  });

  it('reloads the account from the new address after saving when a key is set', async () => {
    const m = await withKey();
    m.byId<HTMLInputElement>('input-base').value = 'http://127.0.0.1:7';
    await m.click('btn-save-base');
    expect(m.fake.requests().at(-1)?.url).toBe('http://127.0.0.1:7/v1/me');
  });
});

function withKeyless(fake = fakeTransport()) {
  return mount({ fake });
}

describe('output folder box', () => {
  it('asks the backend for the default folder at start-up and names it in the placeholder', async () => {
    const m = await mount({ storage: { 'quil.outdir': ' /data/out ' } });
    expect(m.fake.calls.find((c) => c.op === 'resultsDir')?.args).toEqual(['']);
    expect(value(m, 'input-outdir')).toBe('/data/out');
    expect(m.byId<HTMLInputElement>('input-outdir').placeholder).toBe(
      '留空则默认根目录output文件夹',
    );
  });

  it.each([
    ['an absolute folder', ' /data/out ', '/data/out', '已保存：/data/out', '输出文件夹已保存'],
    ['an empty field', '  ', undefined, '', '已改回默认输出文件夹'],
  ])('saves %s', async (_name, typed, stored, status, message) => {
    const m = await mount({ storage: { 'quil.outdir': '/before' } });
    m.byId<HTMLInputElement>('input-outdir').value = typed;
    await m.click('btn-save-outdir');
    expect(m.data.get('quil.outdir')).toBe(stored);
    expect(value(m, 'input-outdir')).toBe(stored ?? '');
    expect(text(m, 'outdir-status')).toBe(status);
    expect(toast(m)).toEqual([message, 'toast']);
  });

  it('refuses a relative folder with the backend text and keeps the previous setting', async () => {
    const m = await mount({ storage: { 'quil.outdir': '/before' } });
    m.byId<HTMLInputElement>('input-outdir').value = 'results';
    await m.click('btn-save-outdir');
    expect(text(m, 'outdir-status')).toBe('成果文件夹必须是绝对路径：results');
    expect(m.data.get('quil.outdir')).toBe('/before');
    expect(toast(m)).toBeNull();
  });

  it.each([
    ['a chosen folder', () => Promise.resolve('/picked'), '/picked', ['输出文件夹已保存', 'toast']],
    ['a cancelled dialog', () => Promise.resolve(null), '/before', null],
    [
      'a failed dialog',
      () => Promise.reject('no portal'),
      '/before',
      ['选择文件夹失败：no portal', 'toast err'],
    ],
  ] as const)('picks a folder: %s', async (_name, answer, stored, shown) => {
    const fake = fakeTransport();
    const m = await mount({ fake, storage: { 'quil.outdir': '/before' } });
    fake.pickWith(answer);
    await m.click('btn-pick-outdir');
    expect(fake.calls.find((c) => c.op === 'pickFolder')?.args).toEqual(['选择成果文件夹']);
    expect(m.data.get('quil.outdir')).toBe(stored);
    expect(value(m, 'input-outdir')).toBe(stored);
    expect(toast(m)).toEqual(shown);
  });

  it('resets to the default folder', async () => {
    const m = await mount({ storage: { 'quil.outdir': '/before' } });
    const queries = () => m.fake.calls.filter((c) => c.op === 'resultsDir').length;
    const before = queries();
    await m.click('btn-default-outdir');
    expect(m.data.has('quil.outdir')).toBe(false);
    expect(value(m, 'input-outdir')).toBe('');
    expect(toast(m)).toEqual(['已改回默认输出文件夹', 'toast']);
    expect(queries()).toBe(before + 1);
  });

  it.each([
    ['opens the folder', undefined, ['已打开 /data/out', 'toast']],
    [
      'reports a failure',
      '打开目录失败（/data/out）：no file manager',
      ['打开目录失败：打开目录失败（/data/out）：no file manager', 'toast err'],
    ],
  ])('%s', async (_name, failure, shown) => {
    const fake = fakeTransport();
    if (failure) fake.shell.openResultsDir = vi.fn(() => Promise.reject(failure));
    const m = await mount({ fake, storage: { 'quil.outdir': '/data/out' } });
    await m.click('btn-open-outdir');
    expect(toast(m)).toEqual(shown);
  });

  it.each([
    ['btn-pick-outdir', '当前环境无法选择文件夹'],
    ['btn-open-outdir', '当前环境无法打开目录'],
  ])('outside the desktop shell %s says what is missing', async (id, message) => {
    const m = await mount({ fake: fakeTransport({ shell: false }) });
    await m.click(id);
    expect(toast(m)).toEqual([message, 'toast err']);
  });

  it('outside the desktop shell stores the folder as typed and leaves no placeholder', async () => {
    const m = await mount({ fake: fakeTransport({ shell: false }) });
    expect(m.byId<HTMLInputElement>('input-outdir').placeholder).toBe('');
    m.byId<HTMLInputElement>('input-outdir').value = 'results';
    await m.click('btn-save-outdir');
    expect(m.data.get('quil.outdir')).toBe('results');
  });
});

describe('proxy box', () => {
  const state = (m: Mounted) => ({
    badge: text(m, 'top-proxy'),
    line: text(m, 'proxy-state'),
    toggle: text(m, 'btn-toggle-proxy'),
    look: m.byId('btn-toggle-proxy').className,
    host: value(m, 'input-proxy-host'),
    port: value(m, 'input-proxy-port'),
  });

  it.each([
    ['nothing stored', {}, ['直连', '当前：直连', '启用', 'btn primary', '', '']],
    [
      'an address without a flag',
      { 'quil.proxy': 'http://127.0.0.1:7890' },
      ['经代理 127.0.0.1:7890', '当前：经代理 127.0.0.1:7890', '停用', 'btn', '127.0.0.1', '7890'],
    ],
    [
      'an address switched off',
      { 'quil.proxy': 'http://127.0.0.1:7890', 'quil.proxy_on': '0' },
      [
        '直连',
        '当前：直连（已配置 127.0.0.1:7890，未启用）',
        '启用',
        'btn primary',
        '127.0.0.1',
        '7890',
      ],
    ],
    [
      'a socks5 address',
      { 'quil.proxy': 'socks5://10.0.0.2:1080', 'quil.proxy_on': '1' },
      ['经代理 10.0.0.2:1080', '当前：经代理 10.0.0.2:1080', '停用', 'btn', '10.0.0.2', '1080'],
    ],
    [
      'an address without a scheme',
      { 'quil.proxy': '127.0.0.1:7890', 'quil.proxy_on': '1' },
      ['直连', '当前：直连', '启用', 'btn primary', '', ''],
    ],
  ])('shows %s', async (_name, storage, shown) => {
    const m = await mount({ storage });
    const [badge, line, toggle, look, host, port] = shown;
    expect(state(m)).toEqual({ badge, line, toggle, look, host, port });
  });

  it('drops what a field cannot hold as it is typed', async () => {
    const m = await mount();
    m.type('input-proxy-host', 'localhost');
    m.type('input-proxy-port', '80a80');
    expect([value(m, 'input-proxy-host'), value(m, 'input-proxy-port')]).toEqual(['', '8080']);
    m.type('input-proxy-host', '１27.0.0.1x');
    expect(value(m, 'input-proxy-host')).toBe('27.0.0.1');
  });

  it.each([
    ['a valid host and port', '127.0.0.1', '7890', null],
    ['an empty form', '', '', null],
    ['a port alone', '', '8080', null],
    ['a part above 255', '256.0.0.1', '80', '地址填IP，例如127.0.0.1'],
    ['three parts', '10.0.1', '80', '地址填IP，例如127.0.0.1'],
    ['five parts', '10.0.0.1.2', '80', '地址填IP，例如127.0.0.1'],
    ['a part of four digits', '1000.0.0.1', '', '地址填IP，例如127.0.0.1'],
    ['port 0', '127.0.0.1', '0', '端口填1–65535'],
    ['port 65536', '127.0.0.1', '65536', '端口填1–65535'],
    ['port 65535', '127.0.0.1', '65535', null],
  ])('checks %s', async (_name, host, port, error) => {
    const m = await mount();
    m.type('input-proxy-host', host);
    m.type('input-proxy-port', port);
    expect(m.byId('proxy-error').hidden).toBe(error === null);
    if (error) expect(text(m, 'proxy-error')).toBe(error);
    for (const id of ['btn-save-proxy', 'btn-test-proxy', 'btn-toggle-proxy']) {
      expect(m.byId<HTMLButtonElement>(id).disabled).toBe(error !== null);
    }
  });

  it.each([
    ['a host without a port', '127.0.0.1', '', {}, 'http://127.0.0.1', '代理已保存（已启用）'],
    ['a host and a port', '10.1.2.3', '3128', {}, 'http://10.1.2.3:3128', '代理已保存（已启用）'],
    ['a port alone', '', '8080', { 'quil.proxy': 'http://1.1.1.1' }, undefined, '已保存：直连'],
    [
      'after switching off',
      '10.1.2.3',
      '3128',
      { 'quil.proxy_on': '0' },
      'http://10.1.2.3:3128',
      '代理已保存（未启用）',
    ],
    [
      'over a socks5 address',
      '10.0.0.2',
      '1080',
      { 'quil.proxy': 'socks5://10.0.0.2:1080' },
      'http://10.0.0.2:1080',
      '代理已保存（已启用）',
    ],
  ])('saves %s', async (_name, host, port, storage, stored, message) => {
    const m = await mount({ storage });
    m.type('input-proxy-host', host);
    m.type('input-proxy-port', port);
    await m.click('btn-save-proxy');
    expect(m.data.get('quil.proxy')).toBe(stored);
    expect(m.data.get('quil.proxy_on')).toBe(storage['quil.proxy_on' as keyof typeof storage]);
    expect(toast(m)).toEqual([message, 'toast']);
    expect(value(m, 'input-proxy-port')).toBe(stored === undefined ? '' : port);
  });

  it('switches a proxy on and off, the badge following and the account reloaded each time', async () => {
    const fake = fakeTransport();
    fake.json('GET /v1/me', 200, ME);
    const m = await mount({ fake, storage: { 'quil.key': sealed(KEY) } });
    const accountLoads = () => fake.ops().filter((op) => op === 'GET /v1/me').length;
    m.type('input-proxy-host', '127.0.0.1');
    m.type('input-proxy-port', '8888');
    await m.click('btn-toggle-proxy');
    expect([m.data.get('quil.proxy'), m.data.get('quil.proxy_on')]).toEqual([
      'http://127.0.0.1:8888',
      '1',
    ]);
    expect(toast(m)).toEqual(['代理已启用：经代理 127.0.0.1:8888', 'toast']);
    expect(text(m, 'top-proxy')).toBe('经代理 127.0.0.1:8888');
    expect(fake.requests().at(-1)?.proxy).toBe('http://127.0.0.1:8888');
    expect(accountLoads()).toBe(2);
    await m.click('btn-toggle-proxy');
    expect([m.data.get('quil.proxy'), m.data.get('quil.proxy_on')]).toEqual([
      'http://127.0.0.1:8888',
      '0',
    ]);
    expect(toast(m)).toEqual(['代理已停用，后续请求直连', 'toast']);
    expect(text(m, 'top-proxy')).toBe('直连');
    expect('proxy' in fake.requests().at(-1)!).toBe(false);
    expect(accountLoads()).toBe(3);
  });

  it.each([
    ['nothing stored', {}],
    ['a flag left on without an address', { 'quil.proxy_on': '1' }],
  ])('refuses to switch on an empty form with %s', async (_name, storage) => {
    const m = await mount({ storage });
    await m.click('btn-toggle-proxy');
    expect(toast(m)).toEqual(['先填地址和端口', 'toast err']);
    expect(m.data.get('quil.proxy_on')).toBe(storage['quil.proxy_on' as keyof typeof storage]);
    expect(m.data.has('quil.proxy')).toBe(false);
  });

  it.each([
    ['the direct route for an empty form', '', '', undefined, '直连'],
    ['the form route', '127.0.0.1', '3128', 'http://127.0.0.1:3128', '经代理 127.0.0.1:3128'],
  ])('tests %s without storing it', async (_name, host, port, proxy, route) => {
    const fake = fakeTransport();
    fake.json('GET /v1/models', 204, {});
    let now = 1000;
    const m = await mount({
      fake,
      now: () => (now += 25),
      storage: { 'quil.proxy': 'http://9.9.9.9:1' },
    });
    m.type('input-proxy-host', host);
    m.type('input-proxy-port', port);
    m.byId('btn-test-proxy').click();
    expect(text(m, 'proxy-result')).toBe(`正在测试 ${route} …`);
    expect(m.byId<HTMLButtonElement>('btn-test-proxy').disabled).toBe(true);
    await settle();
    expect(text(m, 'proxy-result')).toBe(`连接正常：HTTP 204，25 ms（${route}）`);
    expect(fake.requests().at(-1)?.proxy).toBe(proxy);
    expect(m.byId<HTMLButtonElement>('btn-test-proxy').disabled).toBe(false);
    expect(m.data.get('quil.proxy')).toBe('http://9.9.9.9:1');
  });

  it.each([
    [
      'an error status',
      { status: 502, body: '' },
      /^连接异常：HTTP 502，\d+ ms（经代理 127\.0\.0\.1:1）$/,
    ],
    ['a failure', new Error('代理连接失败：refused'), /^连接失败：代理连接失败：refused$/],
  ])('reports %s of a test', async (_name, reply, line) => {
    const fake = fakeTransport();
    fake.reply('GET /v1/models', reply);
    const m = await mount({ fake });
    m.type('input-proxy-host', '127.0.0.1');
    m.type('input-proxy-port', '1');
    await m.click('btn-test-proxy');
    expect(text(m, 'proxy-result')).toMatch(line);
  });
});

describe('links', () => {
  it.each([
    ['link-console-create', SERVICE_PAGES.console],
    ['link-site', 'https://quillmere.example/'],
    ['link-terms', 'https://quillmere.example/terms'],
    ['link-privacy', 'https://quillmere.example/privacy'],
    ['link-status', 'https://quillmere.example/status'],
  ])('%s opens in the browser and never navigates the page', async (id, url) => {
    const m = await mount();
    const link = m.byId<HTMLAnchorElement>(id);
    expect([link.getAttribute('href'), link.rel]).toEqual([url, 'noreferrer']);
    const click = new MouseEvent('click', { bubbles: true, cancelable: true });
    link.dispatchEvent(click);
    await settle();
    expect(click.defaultPrevented).toBe(true);
    expect(m.fake.calls.filter((c) => c.op === 'openUrl').map((c) => c.args[0])).toEqual([url]);
  });

  it('opens the console from the account box', async () => {
    const m = await mount();
    await m.click('btn-console-manage');
    expect(m.fake.calls.filter((c) => c.op === 'openUrl').map((c) => c.args[0])).toEqual([
      'https://quillmere.example/console',
    ]);
  });

  it('names the console address after "在控制台创建："', async () => {
    const m = await mount();
    expect(text(m, 'link-console-create')).toBe('在控制台创建：https://quillmere.example/console');
  });
});

describe('pane frame', () => {
  it('orders the boxes and shows the version', async () => {
    const m = await mount();
    const titles = [...m.byId('pane-settings').querySelectorAll('.sbox-title')].map(
      (t) => t.textContent,
    );
    expect(titles).toEqual([
      'API Key',
      'API地址',
      '输出文件夹',
      '网络代理',
      '账号',
      '条款与隐私',
      '关于',
    ]);
    expect(text(m, 'about-version')).toBe('版本 4.0.14');
    expect(m.byId('pane-settings').querySelector('.pane-title')?.textContent).toBe('设置');
  });
});

describe('outside the desktop shell', () => {
  const NOT_IN_SHELL = NOT_IN_SHELL_REQUEST;
  it.each([
    ['btn-verify-key', (m: Mounted) => text(m, 'key-error'), NOT_IN_SHELL],
    ['btn-test-base', (m: Mounted) => text(m, 'base-status'), '连接失败：' + NOT_IN_SHELL],
    ['btn-test-proxy', (m: Mounted) => text(m, 'proxy-result'), '连接失败：' + NOT_IN_SHELL],
    ['btn-pick-outdir', (m: Mounted) => toast(m)?.[0], '当前环境无法选择文件夹'],
    ['btn-open-outdir', (m: Mounted) => toast(m)?.[0], '当前环境无法打开目录'],
    [
      'btn-console-manage',
      (m: Mounted) => toast(m)?.[0],
      '当前环境无法打开浏览器，请手动访问 ' + SERVICE_PAGES.console,
    ],
    [
      'link-terms',
      (m: Mounted) => toast(m)?.[0],
      '当前环境无法打开浏览器，请手动访问 ' + SERVICE_PAGES.terms,
    ],
  ])('%s reports what is missing', async (id, shown, expected) => {
    const m = await mount({ fake: fakeTransport({ shell: false }) });
    m.byId<HTMLInputElement>('input-key').value = KEY;
    await m.click(id);
    expect(shown(m)).toBe(expected);
  });
});
