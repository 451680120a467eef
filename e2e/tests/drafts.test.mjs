import assert from 'node:assert/strict';
import { mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, describe, it } from 'node:test';
import { buildDir, freshHome, pollFor, removeHome, startApp } from '../lib/harness.mjs';
import { pasteInto, textOf, typeInto, valueOf } from '../lib/ui.mjs';
import { requestClose, windowOfProcess } from '../lib/x11.mjs';

// The application's data folder inside a test home, named by the build's identifier.
const identifier = /identifier = R"qm\((.*)\)qm"/.exec(
  readFileSync(join(buildDir, 'generated/quillmere/deployment.h'), 'utf8'),
)[1];
const draftsFolder = (home) => join(home, 'data', identifier, 'drafts');
const readDraft = (home) => {
  try {
    return JSON.parse(readFileSync(join(draftsFolder(home), 'draft.json'), 'utf8'));
  } catch {
    return null;
  }
};

const FIELDS = { p1: 'ta-p1', p2: 'ta-p2', skel: 'ta-skel', hollow: 'ta-hollow' };
const inputs = async (page) => {
  const shown = {};
  for (const [field, id] of Object.entries(FIELDS)) shown[field] = await valueOf(page, id);
  return shown;
};

describe('the draft', () => {
  const homes = [];
  const apps = [];
  after(async () => {
    for (const app of apps) await app.stop();
    homes.forEach(removeHome);
  });
  const start = async (home) => {
    const app = await startApp({ home });
    apps.push(app);
    return app;
  };

  it('comes back after a restart and after a reload', async () => {
    const home = freshHome('draft');
    homes.push(home);
    const first = await start(home);
    const { page } = first;
    // The first start fills the preset; the writer's typing replaces it.
    await pollFor(async () => (await valueOf(page, 'ta-skel')) !== '', { what: 'the preset' });
    const typed = {
      p1: '第一章 雨夜\n\u3000\u3000他撑伞出门。',
      p2: '第二章 渡口',
      skel: '# 第三章\n\u3000\u3000船到了。\n\u3000\u3000【】',
      hollow: '整章：' + '长夜无眠。'.repeat(20000),
    };
    await typeInto(page, 'ta-p1', typed.p1);
    await typeInto(page, 'ta-p2', typed.p2);
    await typeInto(page, 'ta-skel', typed.skel);
    await pasteInto(page, 'ta-hollow', typed.hollow);
    await pollFor(() => JSON.stringify(readDraft(home)) === JSON.stringify(typed), { what: 'the draft on disk' });
    assert.deepEqual(await first.stop(), { code: 0, signal: null });

    const second = await start(home);
    await pollFor(async () => (await valueOf(second.page, 'ta-p1')) !== '', { what: 'the draft restored' });
    assert.deepEqual(await inputs(second.page), typed);

    await typeInto(second.page, 'ta-p2', '第二章 改过');
    await pollFor(() => readDraft(home)?.p2 === '第二章 改过', { what: 'the change on disk' });
    await second.page.reload();
    await pollFor(async () => (await valueOf(second.page, 'ta-p2')) === '第二章 改过', {
      what: 'the draft after the reload',
    });
    assert.deepEqual(await inputs(second.page), { ...typed, p2: '第二章 改过' });
  });

  // The draft waits for a pause in the typing before it is written; closing the window within
  // that pause must not lose the last keystrokes.
  for (const [how, close] of [
    ['its close button', async (app) => requestClose(await windowOfProcess(app.child.pid))],
    ['the session ending (SIGTERM)', (app) => app.child.kill('SIGTERM')],
  ]) {
    it(`keeps the last keystrokes when the window is closed by ${how} right after them`, async () => {
      const home = freshHome('draft-close');
      homes.push(home);
      const first = await start(home);
      await pollFor(async () => (await valueOf(first.page, 'ta-skel')) !== '', { what: 'the preset' });
      await typeInto(first.page, 'ta-p2', '第二章 最后几个字');
      await close(first);
      assert.deepEqual(await first.exit, { code: 0, signal: null });
      assert.equal(readDraft(home)?.p2, '第二章 最后几个字');

      const second = await start(home);
      await pollFor(async () => (await valueOf(second.page, 'ta-p2')) !== '', { what: 'the draft restored' });
      assert.equal(await valueOf(second.page, 'ta-p2'), '第二章 最后几个字');
    });
  }

  it('is restored before the first-start preset, which then leaves it alone', async () => {
    const home = freshHome('draft-first');
    homes.push(home);
    mkdirSync(draftsFolder(home), { recursive: true });
    const kept = { p1: '', p2: '', skel: '只有骨架\n【】', hollow: '' };
    writeFileSync(join(draftsFolder(home), 'draft.json'), JSON.stringify(kept));
    const app = await start(home);
    await pollFor(async () => (await valueOf(app.page, 'ta-skel')) === kept.skel, { what: 'the draft' });
    // The preset would have been filled by the time the results list has been drawn.
    await pollFor(() => app.page.$('#results-list .hint, #results-list .rday'), { what: 'the results list' });
    assert.deepEqual(await inputs(app.page), kept);
  });

  it('that cannot be read is set aside with a toast, and the preset fills the inputs', async () => {
    const home = freshHome('draft-bad');
    homes.push(home);
    mkdirSync(draftsFolder(home), { recursive: true });
    writeFileSync(join(draftsFolder(home), 'draft.json'), '{"p1": "cut sho');
    const app = await start(home);
    const toast = await pollFor(async () => {
      const text = await textOf(app.page, 'toast');
      return text.startsWith('草稿无法读取，已移到 ') && text;
    }, { what: 'the toast of the set-aside draft' });
    const aside = readdirSync(draftsFolder(home)).filter((n) => n.startsWith('draft.unreadable-'));
    assert.equal(aside.length, 1);
    assert.ok(toast.endsWith(aside[0]), toast);
    assert.equal(readFileSync(join(draftsFolder(home), aside[0]), 'utf8'), '{"p1": "cut sho');
    await pollFor(async () => (await valueOf(app.page, 'ta-skel')) !== '', { what: 'the preset' });
    await pollFor(() => (readDraft(home)?.skel ?? '') !== '', {
      what: 'the preset saved as the draft',
    });
  });
});
