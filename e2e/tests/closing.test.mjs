import assert from 'node:assert/strict';
import { mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { connectWithResults, savedResults } from '../lib/flows.mjs';
import { freshHome, pollFor, removeHome, startApp, startService } from '../lib/harness.mjs';
import { pasteInto, textOf, waitForText } from '../lib/ui.mjs';
import { requestClose, windowId } from '../lib/x11.mjs';

const KEY = 'qm-e2e-closing';
const IS = '\u3000';
// Enough slots that the paced stream runs for many seconds.
const SKELETON = ['# 第五章 夜渡', `${IS}${IS}第1段。`, ...Array.from({ length: 400 }, () => `${IS}${IS}【】`), `${IS}${IS}终段。`].join('\n');

describe('closing the window during a run', () => {
  let service;
  const homes = [];
  const apps = [];
  before(async () => {
    service = await startService(['--key', KEY, '--pace-ms', '40']);
  });
  after(async () => {
    for (const app of apps) await app.stop();
    await service?.stop();
    homes.forEach(removeHome);
  });

  // An app connected to the service whose run is streaming and has shown some text.
  async function streamingApp(label) {
    const home = freshHome(label);
    homes.push(home);
    const app = await startApp({ home });
    apps.push(app);
    const outDir = join(home, 'results');
    await connectWithResults(app.page, { url: service.url, key: KEY, outDir });
    await pasteInto(app.page, 'ta-skel', SKELETON);
    await app.page.click('#btn-start');
    await pollFor(async () => (await textOf(app.page, 'out-text')).length > 60, { what: 'some output' });
    return { app, outDir };
  }

  for (const [how, close] of [
    ['its close button', async () => requestClose(await windowId('Quillmere小说文本超分辨率'))],
    ['the session ending (SIGTERM)', async (app) => app.child.kill('SIGTERM')],
  ]) {
    it(`closed by ${how}, saves what arrived as 停止 does, then exits`, async () => {
      const { app, outDir } = await streamingApp('closing');
      await close(app);
      assert.deepEqual(await app.exit, { code: 0, signal: null });
      const results = savedResults(outDir);
      assert.equal(results.length, 1, 'one result saved');
      const [{ text, meta }] = results;
      assert.ok(text.length > 60 && !text.includes('终段。'), `a partial text: ${text.length} chars`);
      assert.equal(meta.generation.finish, 'client_abort');
      assert.equal(meta.text_chars, [...text].length);
    });
  }

  it('stays open with the error when the save fails, and closes once nothing runs', async () => {
    const { app, outDir } = await streamingApp('closing-fails');
    // The results folder becomes a file: the day's folder cannot be made in it.
    rmSync(outDir, { recursive: true, force: true });
    writeFileSync(outDir, '');
    app.child.kill('SIGTERM');
    await waitForText(app.page, 'finish-notice', /^保存失败：/);
    assert.equal(await app.page.$eval('#finish-notice', (n) => n.classList.contains('err')), true);
    assert.equal(app.child.exitCode, null);
    assert.equal((await app.invoke('results_dir', { root: '' })).ok, true);

    rmSync(outDir);
    mkdirSync(outDir);
    await requestClose(await windowId('Quillmere小说文本超分辨率'));
    assert.deepEqual(await app.exit, { code: 0, signal: null });
  });
});
