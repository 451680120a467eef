import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { lstatSync, readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, describe, it } from 'node:test';
import { freshHome, pollFor, removeHome, startApp, startService } from '../lib/harness.mjs';
import { connect, waitForText } from '../lib/ui.mjs';

const KEY = `qm-e2e${randomBytes(12).toString('hex')}`;
const LABEL = '密钥测试';
const ACCOUNT = `${KEY.slice(0, 8)}…（${LABEL}） ｜ 余额 $3.00`;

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

// What a user does: the key typed into "设置" and verified against the service. The page
// protects it through the backend and keeps only the protected form; nothing is put in storage
// by the test. Each test starts from a home of its own.
async function keyVerifiedThroughThePage(run) {
  run.home = freshHome('key');
  run.service = await startService(['--key', `${KEY}=${LABEL}`, '--balance', '3']);
  run.app = await startApp({ home: run.home });
  await connect(run.app.page, run.service.url, KEY);
  await waitForText(run.app.page, 'top-key', ACCOUNT, { what: 'the verified account' });
  const stored = await pollFor(() => run.app.page.evaluate(() => localStorage.getItem('quil.key')), {
    what: 'the stored key',
  });
  // The stored form on disk shows that the page's storage has been written out.
  await pollFor(() => filesContaining(run.home, stored).length > 0, {
    timeout: 30000,
    what: 'the page storage on disk',
  });
  return stored;
}

describe('API key protection', () => {
  const run = {};
  afterEach(async () => {
    await run.app?.stop();
    await run.service?.stop();
    if (run.home) removeHome(run.home);
    for (const key of Object.keys(run)) delete run[key];
  });

  it('stores the key only in its protected form', async () => {
    const stored = await keyVerifiedThroughThePage(run);
    assert.match(stored, /^qmk1:/);
    assert.equal(stored.includes(KEY), false);
    assert.deepEqual(filesContaining(run.home, KEY), []);
    const keyFile = join(run.home, 'config', 'com.quillmere.client', 'master.key');
    assert.equal(statSync(keyFile).mode & 0o777, 0o600);
  });

  it('finds no trace of the key after the app has ended, and recovers it after a restart', async () => {
    const stored = await keyVerifiedThroughThePage(run);
    assert.deepEqual(await run.app.stop(), { code: 0, signal: null });
    assert.notDeepEqual(filesContaining(run.home, stored), []);
    assert.deepEqual(filesContaining(run.home, KEY), []);

    run.app = await startApp({ home: run.home });
    // The page recovers the key itself and shows the account it belongs to.
    await waitForText(run.app.page, 'top-key', ACCOUNT, {
      what: 'the account after the restart',
    });
    const kept = await run.app.page.evaluate(() => localStorage.getItem('quil.key'));
    assert.equal(kept, stored);
    const damaged = kept.slice(0, -6) + (kept.endsWith('AAAAAA') ? 'BBBBBB' : 'AAAAAA');
    assert.deepEqual(await run.app.invoke('recover_secret', { stored: damaged }), {
      ok: true,
      value: null,
    });
  });

  // The web engine's storage only appends: a key replaced by its protected form would stay in
  // its files. The app protects such a key before the engine opens the storage.
  it(
    'leaves no plain copy on disk once a key stored in plain text has been protected',
    async () => {
      run.home = freshHome('key');
      // An earlier version kept the key in plain text, next to the other settings.
      run.app = await startApp({ home: run.home });
      await run.app.page.evaluate((key) => {
        localStorage.setItem('quil.key', key);
        localStorage.setItem('quil.theme', 'dark');
      }, KEY);
      await pollFor(() => filesContaining(run.home, KEY).length > 0, {
        timeout: 30000,
        what: 'the plain key on disk',
      });
      assert.deepEqual(await run.app.stop(), { code: 0, signal: null });

      run.app = await startApp({ home: run.home });
      const stored = await pollFor(
        () =>
          run.app.page.evaluate(() => {
            const value = localStorage.getItem('quil.key');
            return value?.startsWith('qmk') ? value : null;
          }),
        { what: 'the protected form' },
      );
      assert.deepEqual(await run.app.invoke('recover_secret', { stored }), { ok: true, value: KEY });
      await pollFor(() => filesContaining(run.home, stored).length > 0, {
        timeout: 30000,
        what: 'the protected form on disk',
      });
      assert.equal(await run.app.page.evaluate(() => localStorage.getItem('quil.theme')), 'dark');
      assert.deepEqual(await run.app.stop(), { code: 0, signal: null });
      assert.deepEqual(filesContaining(run.home, KEY), []);
    },
  );
});
