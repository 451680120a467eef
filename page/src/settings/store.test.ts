import { describe, expect, it, vi } from 'vitest';
import { deployment } from '../deployment';
import { createSettingsStore, type KeyValueStorage, type SecretVault } from './store';

function memoryStorage(initial: Record<string, string> = {}) {
  const data = new Map(Object.entries(initial));
  const storage: KeyValueStorage = {
    getItem: (k) => data.get(k) ?? null,
    setItem: (k, v) => void data.set(k, v),
    removeItem: (k) => void data.delete(k),
  };
  return { storage, data };
}

const brokenStorage: KeyValueStorage = {
  getItem: () => {
    throw new Error('denied');
  },
  setItem: () => {
    throw new Error('full');
  },
  removeItem: () => {
    throw new Error('denied');
  },
};

// A vault double whose stored forms are opaque tokens, as the backend's are.
function fakeVault() {
  const sealed = new Map<string, string>();
  const vault = {
    protectSecret: vi.fn(async (plain: string) => {
      const token = `qmk1:token${sealed.size}`;
      sealed.set(token, plain);
      return token;
    }),
    recoverSecret: vi.fn(async (stored: string) => sealed.get(stored) ?? null),
  } satisfies SecretVault;
  return { vault, sealed };
}

describe('plain settings', () => {
  it('reads defaults from an empty storage', () => {
    const store = createSettingsStore({ storage: memoryStorage().storage });
    expect(store.baseUrl()).toBe(deployment.apiOrigin);
    expect([store.outDir(), store.theme(), store.key(), store.proxyRaw(), store.proxy()]).toEqual([
      '',
      '',
      '',
      '',
      '',
    ]);
    expect(store.proxyEnabled()).toBe(false);
  });

  it('swallows storage errors, giving defaults', () => {
    const store = createSettingsStore({ storage: brokenStorage });
    expect(store.rawGet('x', 'fallback')).toBe('fallback');
    expect(store.setOutDir('/out')).toBe('/out');
    expect(store.setTheme('dark')).toBe('dark');
    expect(store.setBaseUrl('https://h/')).toBe('https://h');
    expect(store.baseUrl()).toBe(deployment.apiOrigin);
    expect(store.setProxyEnabled(1)).toBe(true);
  });

  it('stores a normalised address and keeps the previous one on a refusal', () => {
    const { storage, data } = memoryStorage();
    const store = createSettingsStore({ storage });
    expect(store.setBaseUrl('https://host/')).toBe('https://host');
    expect(data.get('quillmere.base_url')).toBe('https://host');
    for (const bad of ['https://host/api', 'https://host?x=1', 'ftp://host']) {
      expect(store.setBaseUrl(bad)).toBeNull();
      expect(store.baseUrl()).toBe('https://host');
    }
  });

  it('ignores a stored address that fails the rule but leaves it stored', () => {
    const { storage, data } = memoryStorage({ 'quillmere.base_url': 'https://host/path' });
    expect(createSettingsStore({ storage }).baseUrl()).toBe(deployment.apiOrigin);
    expect(data.get('quillmere.base_url')).toBe('https://host/path');
  });

  it.each([
    ['light', 'light'],
    [' dark ', 'dark'],
    ['Dark', ''],
    ['blue', ''],
  ])('sets theme %j as %j', (input, theme) => {
    const { storage, data } = memoryStorage({ 'quil.theme': 'light' });
    const store = createSettingsStore({ storage });
    expect(store.setTheme(input)).toBe(theme);
    expect(data.get('quil.theme')).toBe(theme || undefined);
    expect(store.theme()).toBe(theme);
  });

  it('trims the output folder and removes it when empty', () => {
    const { storage, data } = memoryStorage();
    const store = createSettingsStore({ storage });
    expect(store.setOutDir('  /data/out \u3000')).toBe('/data/out');
    expect(store.outDir()).toBe('/data/out');
    expect(store.setOutDir(' ')).toBe('');
    expect(data.has('quil.outdir')).toBe(false);
  });

  it('keeps the opened manuscript trimmed under its own key and forgets it when empty', () => {
    const { storage, data } = memoryStorage();
    const store = createSettingsStore({ storage });
    expect(store.setManuscript(' /书稿/长夜 ')).toBe('/书稿/长夜');
    expect(data.get('quil.manuscript')).toBe('/书稿/长夜');
    expect(createSettingsStore({ storage }).manuscript()).toBe('/书稿/长夜');
    store.setManuscript('');
    expect(data.has('quil.manuscript')).toBe(false);
  });

  it.each([
    [
      'no flag, valid address',
      { 'quil.proxy': 'http://127.0.0.1:7890' },
      true,
      'http://127.0.0.1:7890',
    ],
    ['no flag, address without scheme', { 'quil.proxy': '127.0.0.1:7890' }, false, ''],
    ['flag 0', { 'quil.proxy': 'http://p:1', 'quil.proxy_on': '0' }, false, ''],
    ['flag 1 without address', { 'quil.proxy_on': ' 1 ' }, true, ''],
    [
      'other flag value',
      { 'quil.proxy': 'socks5://p:1', 'quil.proxy_on': 'yes' },
      true,
      'socks5://p:1',
    ],
    [
      'flag 1 with an address holding a space',
      { 'quil.proxy': 'http://p :1', 'quil.proxy_on': '1' },
      true,
      '',
    ],
  ])('proxy route with %s', (_name, initial, enabled, route) => {
    const store = createSettingsStore({ storage: memoryStorage(initial).storage });
    expect(store.proxyEnabled()).toBe(enabled);
    expect(store.proxy()).toBe(route);
  });

  it('stores a proxy unvalidated and the flag as 1 or 0', () => {
    const { storage, data } = memoryStorage();
    const store = createSettingsStore({ storage });
    expect(store.setProxy(' 127.0.0.1:7890 ')).toBe('127.0.0.1:7890');
    expect(data.get('quil.proxy')).toBe('127.0.0.1:7890');
    expect(store.proxyRaw()).toBe('');
    expect(store.setProxyEnabled(0)).toBe(false);
    expect(data.get('quil.proxy_on')).toBe('0');
    store.setProxy('');
    expect(data.has('quil.proxy')).toBe(false);
  });
});

describe('API key', () => {
  it('stores only the protected form and recovers it at the next start', async () => {
    const { storage, data } = memoryStorage();
    const { vault } = fakeVault();
    const store = createSettingsStore({ storage, vault });
    expect(store.setKey('  qm-secret-1 ')).toBe('qm-secret-1');
    expect(store.key()).toBe('qm-secret-1');
    await store.keyWritten();
    expect(data.get('quil.key')).toMatch(/^qmk1:/);
    expect([...data.values()].some((v) => v.includes('qm-secret'))).toBe(false);

    const next = createSettingsStore({ storage, vault });
    expect(next.key()).toBe('');
    await expect(next.loadKey()).resolves.toBe('qm-secret-1');
    expect(next.key()).toBe('qm-secret-1');
  });

  it('protects a plain key left by an earlier version on its first read', async () => {
    const { storage, data } = memoryStorage({ 'quil.key': ' qm-old ' });
    const { vault, sealed } = fakeVault();
    const store = createSettingsStore({ storage, vault });
    await expect(store.loadKey()).resolves.toBe('qm-old');
    await store.keyWritten();
    expect(vault.protectSecret).toHaveBeenCalledWith('qm-old');
    expect(sealed.get(data.get('quil.key')!)).toBe('qm-old');
  });

  it('keeps a plain key where it was when protecting it fails', async () => {
    const { storage, data } = memoryStorage({ 'quil.key': 'qm-old' });
    const onKeyError = vi.fn();
    const vault: SecretVault = {
      protectSecret: () => Promise.reject('密钥保护失败：磁盘满'),
      recoverSecret: () => Promise.resolve(null),
    };
    const store = createSettingsStore({ storage, vault, onKeyError });
    await expect(store.loadKey()).resolves.toBe('qm-old');
    await store.keyWritten();
    expect(data.get('quil.key')).toBe('qm-old');
    expect(onKeyError).toHaveBeenCalledWith('密钥保护失败：磁盘满');
  });

  it.each([
    ['cannot be recovered', () => Promise.resolve(null), undefined],
    ['recovery fails', () => Promise.reject('密钥恢复失败：坏了'), '密钥恢复失败：坏了'],
  ])(
    'counts a protected value that %s as no key and leaves it stored',
    async (_n, recover, told) => {
      const { storage, data } = memoryStorage({ 'quil.key': 'qmk1:abc' });
      const onKeyError = vi.fn();
      const vault: SecretVault = { protectSecret: vi.fn(), recoverSecret: recover };
      const store = createSettingsStore({ storage, vault, onKeyError });
      await expect(store.loadKey()).resolves.toBe('');
      expect(store.key()).toBe('');
      expect(data.get('quil.key')).toBe('qmk1:abc');
      expect(vault.protectSecret).not.toHaveBeenCalled();
      if (told) expect(onKeyError).toHaveBeenCalledWith(told);
      else expect(onKeyError).not.toHaveBeenCalled();
    },
  );

  it('holds the key in memory only outside the shell', async () => {
    const { storage, data } = memoryStorage();
    const store = createSettingsStore({ storage });
    expect(store.setKey('qm-mem')).toBe('qm-mem');
    await store.keyWritten();
    expect(store.key()).toBe('qm-mem');
    expect(data.size).toBe(0);
  });

  it('never writes the protected form of a key replaced in the meantime', async () => {
    const { storage, data } = memoryStorage();
    let release: (v: string) => void = () => {};
    const vault: SecretVault = {
      protectSecret: () => new Promise<string>((resolve) => (release = resolve)),
      recoverSecret: () => Promise.resolve(null),
    };
    const store = createSettingsStore({ storage, vault });
    store.setKey('qm-first');
    const firstWrite = store.keyWritten();
    expect(store.setKey('')).toBe('');
    release('qmk1:first');
    await firstWrite;
    expect(data.has('quil.key')).toBe(false);
    expect(store.key()).toBe('');
  });

  it('drops the stored value of the previous key at once', () => {
    const { storage, data } = memoryStorage({ 'quil.key': 'qmk1:old' });
    const { vault } = fakeVault();
    createSettingsStore({ storage, vault }).setKey('qm-new');
    expect(data.has('quil.key')).toBe(false);
  });

  it('refuses to store an answer that is not a protected form', async () => {
    const { storage, data } = memoryStorage();
    const vault: SecretVault = {
      protectSecret: (plain) => Promise.resolve(plain),
      recoverSecret: () => Promise.resolve(null),
    };
    const store = createSettingsStore({ storage, vault });
    store.setKey('qm-plain');
    await store.keyWritten();
    expect(data.has('quil.key')).toBe(false);
  });

  it('lets a key set during start-up win over the recovered one', async () => {
    const { storage } = memoryStorage({ 'quil.key': 'qmk1:token0' });
    let release: (v: string | null) => void = () => {};
    const vault: SecretVault = {
      protectSecret: () => Promise.resolve('qmk1:new'),
      recoverSecret: () => new Promise((resolve) => (release = resolve)),
    };
    const store = createSettingsStore({ storage, vault });
    const loading = store.loadKey();
    store.setKey('qm-typed');
    release('qm-stored');
    await expect(loading).resolves.toBe('qm-typed');
    expect(store.key()).toBe('qm-typed');
  });
});
