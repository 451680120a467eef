// 成果 as a writer's shelf, in the real app against the local service: results told apart by
// their titles and marks, a title of the writer's own kept across a restart, and a result
// removed, brought back, removed again and the trash emptied, the files checked on disk at each
// step.
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, it } from 'node:test';
import { buildDir, pollFor, startApp } from '../lib/harness.mjs';
import { connectedApp, openResult, setTheme, shoot, startAndWait } from '../lib/flows.mjs';

const KEY = `qm-e2e${randomBytes(8).toString('hex')}`;
const RENAMED = '雨夜·定稿';

// The item of a result as the list shows it: its title line, its file's name and its marks.
const itemOf = (page, name) =>
  page.$eval(`.ritem[data-name="${name}"]`, (n) => ({
    title: n.querySelector('.rtitle')?.textContent ?? null,
    name: n.querySelector('.rname').textContent,
    marks: [...n.querySelectorAll('.rmark')].map((m) => m.textContent),
    active: n.classList.contains('active'),
  }));

const metaName = (name) => name.replace(/\.txt$/, '.meta.json');

// Where a result's two files are: "day" (its day folder), "trash" (the trash folder's day), or
// "gone"; anything else (half moved) is an error.
function whereIs(outDir, day, name) {
  const inDay = [name, metaName(name)].map((f) => existsSync(join(outDir, day, f)));
  const inTrash = [name, metaName(name)].map((f) => existsSync(join(outDir, '.trash', day, f)));
  if (inDay.every(Boolean) && !inTrash.some(Boolean)) return 'day';
  if (inTrash.every(Boolean) && !inDay.some(Boolean)) return 'trash';
  if (!inDay.some(Boolean) && !inTrash.some(Boolean)) return 'gone';
  return JSON.stringify({ inDay, inTrash });
}

// The toast in each theme: the theme's own notice replaces it (and its action), so its text, look
// and button are shown again after each switch, for the picture only.
async function shootToast(page, name) {
  const kept = await page.$eval('#toast', (n) => [n.textContent, n.className]);
  for (const theme of ['dark', 'light']) {
    await setTheme(page, theme);
    await page.evaluate(([text, look]) => {
      const toast = document.getElementById('toast');
      toast.textContent = text;
      toast.className = look;
      toast.hidden = false;
      document.getElementById('toast-action').hidden = false;
    }, kept);
    await page.screenshot({ path: join(buildDir, 'screenshots', `${name}-${theme}.png`) });
  }
}

describe('成果 as a shelf', () => {
  const suite = connectedApp('shelf', KEY);
  const { outDir } = suite;
  let finished;
  let chapter;
  const made = {};

  it('tells a finished, a stopped, a cut, a merged and a rerun result apart', async () => {
    const { page } = suite.app;
    [finished] = await startAndWait(page, outDir);
    chapter = finished.text.split('\n').find((line) => line.trim() !== '').replace(/^#+\s*/, '').trim();
    assert.ok(chapter.length > 0, 'the run opens with a title line');
    const ref = { day: finished.day, name: finished.name };
    const kinds = {
      stopped: { generation: { ...finished.meta.generation, finish: 'client_abort' } },
      cut: { generation: { ...finished.meta.generation, finish: 'length', truncated: true } },
      merged: { merged: { from: [ref, ref], gaps_from_b: [0] } },
      rerun: { rewrite: { from: ref, kind: 'gap', gap: 0, sent_skel: '' } },
    };
    Object.entries(kinds).forEach(([kind, members], i) => {
      const name = `quillmerev4-00000${i}.txt`;
      writeFileSync(join(outDir, finished.day, name), finished.text);
      const meta = { ...finished.meta, ...members, text_file: name };
      writeFileSync(join(outDir, finished.day, metaName(name)), JSON.stringify(meta, null, 2));
      made[kind] = name;
    });
    await page.click('#tab-results');
    await page.click('#btn-refresh-results');
    const expected = {
      [finished.name]: [],
      [made.stopped]: ['已停止'],
      [made.cut]: ['到上限截断'],
      [made.merged]: ['合并'],
      [made.rerun]: ['重写一段'],
    };
    for (const [name, marks] of Object.entries(expected)) {
      await pollFor(() => page.$(`.ritem[data-name="${name}"]`), { what: `${name} in the list` });
      assert.deepEqual(await itemOf(page, name), {
        title: chapter,
        name: name.replace(/\.txt$/, ''),
        marks,
        active: false,
      });
    }
    await shoot(page, 'shelf-list-1280');
    await page.setViewport({ width: 900, height: 800 });
    await shoot(page, 'shelf-list-900');
    await page.setViewport({ width: 1280, height: 860 });
  });

  it('keeps a title of the writer’s own across a restart', async () => {
    let { page } = suite.app;
    await openResult(page, finished.name);
    await page.click('#btn-result-name');
    await page.waitForSelector('#result-title', { visible: true });
    await page.type('#result-title', RENAMED);
    await shoot(page, 'shelf-rename-1280');
    await page.setViewport({ width: 900, height: 800 });
    await shoot(page, 'shelf-rename-900');
    await page.setViewport({ width: 1280, height: 860 });
    await page.focus('#result-title');
    await page.keyboard.press('Enter');
    await pollFor(async () => (await itemOf(page, finished.name)).title === RENAMED + chapter, {
      what: 'the new title in the list',
    });
    const meta = JSON.parse(readFileSync(join(outDir, finished.day, metaName(finished.name)), 'utf8'));
    assert.equal(meta.own_title, RENAMED);
    assert.equal(Object.keys(meta).at(-1), 'own_title', 'the title comes after the other members');

    await suite.app.stop();
    suite.app = await startApp({ home: suite.home });
    page = suite.app.page;
    await page.setViewport({ width: 1280, height: 860 });
    await page.click('#tab-results');
    await pollFor(() => page.$(`.ritem[data-name="${finished.name}"]`), { what: 'the list after the restart' });
    assert.equal((await itemOf(page, finished.name)).title, RENAMED + chapter);
  });

  it('removes a result into the trash, brings it back, removes it again and empties the trash', async () => {
    const { page } = suite.app;
    const { day } = finished;
    const name = made.stopped;
    const toastText = () => page.$eval('#toast', (n) => (n.hidden ? null : n.textContent));

    await openResult(page, name);
    await page.click('#btn-result-remove');
    await pollFor(() => whereIs(outDir, day, name) === 'trash', { what: 'the result in the trash' });
    await pollFor(async () => (await page.$(`.ritem[data-name="${name}"]`)) === null, { what: 'the item gone' });
    assert.equal(await toastText(), `已移到回收站：${chapter} · ${name.replace(/\.txt$/, '')}（已停止）`);
    await page.click('#toast-action');
    await pollFor(() => whereIs(outDir, day, name) === 'day', { what: 'the result back in its day' });
    await pollFor(async () => (await page.$(`.ritem[data-name="${name}"]`)) && (await itemOf(page, name)).active, {
      what: 'the result listed and opened again',
    });

    await page.click('#btn-result-remove');
    await pollFor(() => whereIs(outDir, day, name) === 'trash', { what: 'the result in the trash again' });
    await shootToast(page, 'shelf-trash-toast-1280');
    await page.setViewport({ width: 900, height: 800 });
    await shootToast(page, 'shelf-trash-toast-900');
    await page.setViewport({ width: 1280, height: 860 });
    await page.click('#btn-empty-trash');
    assert.equal(whereIs(outDir, day, name), 'trash', 'nothing deleted on the first click');
    await page.click('#btn-empty-trash');
    await pollFor(async () => (await toastText()) === '已清空回收站：删除了 1 个成果', { what: 'the count deleted' });
    assert.equal(whereIs(outDir, day, name), 'gone');
    for (const other of [finished.name, made.cut, made.merged, made.rerun]) {
      assert.equal(whereIs(outDir, day, other), 'day', `${other} kept`);
    }
  });
});
