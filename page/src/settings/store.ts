// The page's settings over the web view's local storage. Every value is text; storage errors
// never surface (a read gives the fallback, a failed write is dropped). The API key is the one
// secret: it rests only in the form the backend protects for the current user, is recovered once
// at start-up and is then held in memory.
import type { FullTransport } from '../bridge/transport';
import { errorText } from '../bridge/transport';
import { deployment } from '../deployment';
import { acceptBaseUrl, acceptsProxy } from './rules';
import { trimWhiteSpace } from '../text/whitespace';

export interface KeyValueStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
}

export type SecretVault = Pick<FullTransport, 'protectSecret' | 'recoverSecret'>;

export const STORAGE_KEYS = {
  key: 'quil.key',
  baseUrl: 'quillmere.base_url',
  proxy: 'quil.proxy',
  proxyOn: 'quil.proxy_on',
  outDir: 'quil.outdir',
  theme: 'quil.theme',
  // "1" while the hollowing box of the 超分 tab is folded.
  hollowFolded: 'quil.hollow_folded',
  // The manuscript opened last: a folder of chapter files or one book file, an absolute path.
  manuscript: 'quil.manuscript',
} as const;

export const DEFAULT_BASE_URL = deployment.apiOrigin;

// Every protector's stored form begins like this; anything else under the key is a plain key
// left by an earlier version.
const PROTECTED_FORM = /^qmk[0-9]+:/;

export function isProtectedForm(value: string): boolean {
  return PROTECTED_FORM.test(value);
}

export interface SettingsStoreOptions {
  storage: KeyValueStorage;
  // The backend's protection; absent outside the desktop shell, where the key is never stored.
  vault?: SecretVault | null;
  // Told when the key could not be protected or recovered, with the backend's text.
  onKeyError?: (message: string) => void;
}

export interface SettingsStore {
  rawGet(key: string, fallback: string): string;
  rawSet(key: string, value: unknown): void;
  rawDrop(key: string): void;
  baseUrl(): string;
  setBaseUrl(text: unknown): string | null;
  outDir(): string;
  setOutDir(text: unknown): string;
  theme(): '' | 'light' | 'dark';
  setTheme(text: unknown): '' | 'light' | 'dark';
  hollowFolded(): boolean;
  setHollowFolded(flag: boolean): void;
  loadKey(): Promise<string>;
  key(): string;
  setKey(text: unknown): string;
  // Settles when the last key change has reached the storage (or failed to).
  keyWritten(): Promise<void>;
  proxyRaw(): string;
  proxyEnabled(): boolean;
  setProxyEnabled(flag: unknown): boolean;
  proxy(): string;
  setProxy(text: unknown): string;
  manuscript(): string;
  setManuscript(text: unknown): string;
}

function asText(value: unknown): string {
  return value === null || value === undefined ? '' : String(value);
}

export function createSettingsStore(options: SettingsStoreOptions): SettingsStore {
  const { storage } = options;
  const vault = options.vault ?? null;
  const reportKeyError = options.onKeyError ?? (() => {});
  let heldKey = '';
  // Bumped by every key change, so that an answer for an older change never lands.
  let keyGeneration = 0;
  let lastWrite: Promise<void> = Promise.resolve();

  const rawGet = (key: string, fallback: string): string => {
    try {
      return storage.getItem(key) ?? fallback;
    } catch {
      // Unreadable storage reads as missing.
      return fallback;
    }
  };
  const rawSet = (key: string, value: unknown): void => {
    try {
      storage.setItem(key, String(value));
    } catch {
      // A full or unavailable storage keeps the previous value; the setting stays in effect.
    }
  };
  const rawDrop = (key: string): void => {
    try {
      storage.removeItem(key);
    } catch {
      // Same as a failed write.
    }
  };
  const trimmedSetting = (key: string) => trimWhiteSpace(rawGet(key, ''));

  const storeProtected = (plain: string, generation: number): Promise<void> => {
    if (!vault) return Promise.resolve();
    return vault.protectSecret(plain).then(
      (stored) => {
        if (generation !== keyGeneration) return;
        // Only a protected form is ever written; anything else would put the key at rest.
        if (typeof stored === 'string' && isProtectedForm(stored)) rawSet(STORAGE_KEYS.key, stored);
      },
      (reason) => reportKeyError(errorText(reason)),
    );
  };

  const proxyRaw = () => {
    const value = trimmedSetting(STORAGE_KEYS.proxy);
    return acceptsProxy(value) ? value : '';
  };
  const proxyEnabled = () => {
    const flag = trimmedSetting(STORAGE_KEYS.proxyOn);
    if (flag === '0') return false;
    if (flag === '1') return true;
    return proxyRaw() !== '';
  };

  return {
    rawGet,
    rawSet,
    rawDrop,
    baseUrl: () =>
      acceptBaseUrl(rawGet(STORAGE_KEYS.baseUrl, DEFAULT_BASE_URL)) ?? DEFAULT_BASE_URL,
    setBaseUrl(text) {
      const accepted = acceptBaseUrl(text);
      if (accepted !== null) rawSet(STORAGE_KEYS.baseUrl, accepted);
      return accepted;
    },
    outDir: () => trimmedSetting(STORAGE_KEYS.outDir),
    setOutDir(text) {
      const value = trimWhiteSpace(asText(text));
      if (value === '') rawDrop(STORAGE_KEYS.outDir);
      else rawSet(STORAGE_KEYS.outDir, value);
      return value;
    },
    manuscript: () => trimmedSetting(STORAGE_KEYS.manuscript),
    setManuscript(text) {
      const value = trimWhiteSpace(asText(text));
      if (value === '') rawDrop(STORAGE_KEYS.manuscript);
      else rawSet(STORAGE_KEYS.manuscript, value);
      return value;
    },
    theme() {
      const value = trimmedSetting(STORAGE_KEYS.theme);
      return value === 'light' || value === 'dark' ? value : '';
    },
    setTheme(text) {
      const value = trimWhiteSpace(asText(text));
      if (value === 'light' || value === 'dark') {
        rawSet(STORAGE_KEYS.theme, value);
        return value;
      }
      rawDrop(STORAGE_KEYS.theme);
      return '';
    },
    hollowFolded: () => trimmedSetting(STORAGE_KEYS.hollowFolded) === '1',
    setHollowFolded(flag) {
      if (flag) rawSet(STORAGE_KEYS.hollowFolded, '1');
      else rawDrop(STORAGE_KEYS.hollowFolded);
    },
    async loadKey() {
      const generation = keyGeneration;
      const stored = trimmedSetting(STORAGE_KEYS.key);
      let key = '';
      if (isProtectedForm(stored)) {
        if (vault) {
          try {
            key = trimWhiteSpace(asText(await vault.recoverSecret(stored)));
          } catch (reason) {
            // The stored value stays; the key just is not available in this session.
            reportKeyError(errorText(reason));
          }
        }
      } else if (stored !== '') {
        key = stored;
        // Left by an earlier version as plain text: protect it now. Until that succeeds the
        // plain value stays where it was, so a failure loses nothing.
        if (generation === keyGeneration) lastWrite = storeProtected(stored, generation);
      }
      if (generation === keyGeneration) heldKey = key;
      return heldKey;
    },
    key: () => heldKey,
    setKey(text) {
      const value = trimWhiteSpace(asText(text));
      keyGeneration += 1;
      heldKey = value;
      // The previous stored value belongs to the previous key.
      rawDrop(STORAGE_KEYS.key);
      lastWrite = value === '' ? Promise.resolve() : storeProtected(value, keyGeneration);
      return value;
    },
    keyWritten: () => lastWrite,
    proxyRaw,
    proxyEnabled,
    setProxyEnabled(flag) {
      rawSet(STORAGE_KEYS.proxyOn, flag ? '1' : '0');
      return !!flag;
    },
    proxy: () => (proxyEnabled() ? proxyRaw() : ''),
    setProxy(text) {
      const value = trimWhiteSpace(asText(text));
      if (value === '') rawDrop(STORAGE_KEYS.proxy);
      else rawSet(STORAGE_KEYS.proxy, value);
      return value;
    },
  };
}
