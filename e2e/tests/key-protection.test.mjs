import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { lstatSync, readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { freshHome, pollFor, removeHome, startApp } from '../lib/harness.mjs';

const KEY = `qm-e2e${randomBytes(12).toString('hex')}`;
const CANARY = `canary${randomBytes(12).toString('hex')}`;

// Every regular file under the folder whose bytes hold the text, in one of the two encodings
// Chromium's storage writes strings in (one byte per character, or UTF-16LE).
function filesContaining(folder, text) {
  const forms = [Buffer.from(text, 'latin1'), Buffer.from(text, 'utf16le')];
  const found = [];
  const walk = (dir) => {
    for (const name of readdirSync(dir)) {
      const path = join(dir, name);
      const info = lstatSync(path);
      if (info.isDirectory()) walk(path);
      else if (info.isFile() && forms.some((f) => readFileSync(path).includes(f))) found.push(path);
    }
  };
  walk(folder);
  return found;
}

describe('API key protection', () => {
  const home = freshHome('key');
  let app;
  let stored;
  before(async () => {
    app = await startApp({ home });
  });
  after(async () => {
    await app?.stop();
    removeHome(home);
  });

  it('stores the key only in its protected form', async () => {
    const protectedForm = await app.invoke('protect_secret', { plain: KEY });
    assert.equal(protectedForm.ok, true, protectedForm.error);
    stored = protectedForm.value;
    assert.match(stored, /^qmk1:/);
    assert.equal(stored.includes(KEY), false);
    await app.page.evaluate(
      (value, canary) => {
        localStorage.setItem('quil.key', value);
        localStorage.setItem('quil.e2e_canary', canary);
      },
      stored,
      CANARY,
    );
    // The canary on disk shows that the page's storage has been written out.
    await pollFor(() => filesContaining(home, CANARY).length > 0, {
      timeout: 30000,
      what: 'the page storage on disk',
    });
    assert.deepEqual(filesContaining(home, KEY), []);
    const keyFile = join(home, 'config', 'com.quillmere.client', 'master.key');
    assert.equal(statSync(keyFile).mode & 0o777, 0o600);
  });

  it('finds no trace of the key after the app has ended, and recovers it after a restart', async () => {
    assert.ok(stored, 'the first test stored a key');
    await app.stop();
    assert.notDeepEqual(filesContaining(home, CANARY), []);
    assert.deepEqual(filesContaining(home, KEY), []);

    app = await startApp({ home });
    const kept = await app.page.evaluate(() => localStorage.getItem('quil.key'));
    assert.equal(kept, stored);
    assert.deepEqual(await app.invoke('recover_secret', { stored: kept }), {
      ok: true,
      value: KEY,
    });
    const damaged = kept.slice(0, -6) + (kept.endsWith('AAAAAA') ? 'BBBBBB' : 'AAAAAA');
    assert.deepEqual(await app.invoke('recover_secret', { stored: damaged }), {
      ok: true,
      value: null,
    });
  });
});
