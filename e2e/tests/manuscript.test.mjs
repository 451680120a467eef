// A whole book in the real app against the local service: a folder of five chapter files (GBK and
// UTF-8) and a
// one-file book, each opened through the native picker; chapter 3 put into the inputs with
// chapters 1 and 2, run, accepted into the book with the old text kept as a version, undone;
// then a queue over chapters 3..5 stopped at chapter 4 and resumed. The manuscript is there
// again after a restart.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { connectWithResults, savedResults, shoot, waitForResults, nextSecond } from '../lib/flows.mjs';
import { freshHome, pollFor, removeHome, run, startApp, startService } from '../lib/harness.mjs';
import { textOf, typeInto, valueOf, waitForText } from '../lib/ui.mjs';

const KEY = `qm-e2e${randomBytes(8).toString('hex')}`;
const IS = '\u3000';
const NUMERALS = ['一', '二', '三', '四', '五'];
// Chapters 1 and 3 of the folder are GBK files.
const GBK = new Set([1, 3]);
const gbk = (text) => execFileSync('iconv', ['-f', 'UTF-8', '-t', 'GBK'], { input: text });
const fromGbk = (bytes) => execFileSync('iconv', ['-f', 'GB18030', '-t', 'UTF-8'], { input: bytes }).toString('utf8');
const folderBytes = (n) => (GBK.has(n) ? gbk(chapterText(n)) : Buffer.from(chapterText(n)));

// Chapter 4 is long, so that its stream is still going when the queue is stopped.
function chapterText(n) {
  const lines = n === 4 ? 240 : 8;
  const body = Array.from({ length: lines }, (_, i) => `${IS}${IS}第${n}章第${i + 1}段，灯下有人翻书。`);
  return [`第${NUMERALS[n - 1]}章 夜${n}`, ...body].join('\n') + '\n';
}

// The native picker: found by its title, given the path, confirmed with Return.
async function pickInDialog(title, path) {
  const id = await pollFor(
    async () => {
      const { stdout } = await run('xdotool', ['search', '--name', `^${title}$`]).catch(() => ({ stdout: '' }));
      return stdout.trim().split('\n').filter(Boolean).at(-1);
    },
    { what: `the dialog ${title}` },
  );
  await run('xdotool', ['windowfocus', '--sync', id]);
  await run('xdotool', ['key', '--clearmodifiers', 'ctrl+a']);
  await run('xdotool', ['type', '--clearmodifiers', path]);
  await run('xdotool', ['key', '--clearmodifiers', 'Return']);
}

const rows = (page) =>
  page.$$eval('#ms-chapters .ms-row', (nodes) => nodes.map((n) => [...n.children].map((c) => c.textContent)));

async function chooseChapter(page, place) {
  await page.click(`#ms-chapters .ms-row[data-index="${place - 1}"]`);
  await waitForText(page, 'ms-selected', new RegExp(`^第 ${place} 章 · `));
}

const queueStatus = (page) => textOf(page, 'ms-queue-status');

// What the book holds of chapter `place` now.
function chapterOnDisk(kind, root, place) {
  if (kind === 'folder') {
    const bytes = readFileSync(join(root, `第${place}章.txt`));
    return GBK.has(place) ? fromGbk(bytes) : bytes.toString('utf8');
  }
  const book = readFileSync(root, 'utf8');
  const starts = NUMERALS.map((n) => book.indexOf(`第${n}章 夜`));
  return book.slice(starts[place - 1], starts[place] ?? book.length);
}

describe('a whole book', () => {
  const home = freshHome('manuscript');
  const outDir = join(home, 'results');
  const folder = join(home, 'book');
  const bookFile = join(home, 'whole', 'book.txt');
  let service;
  let app;

  before(async () => {
    mkdirSync(folder, { recursive: true });
    for (let n = 1; n <= 5; n++) writeFileSync(join(folder, `第${n}章.txt`), folderBytes(n));
    mkdirSync(join(home, 'whole'));
    writeFileSync(bookFile, [1, 2, 3, 4, 5].map(chapterText).join(''));
    service = await startService(['--key', KEY, '--pace-ms', '4']);
    app = await startApp({ home });
    await app.page.setViewport({ width: 1280, height: 860 });
    await connectWithResults(app.page, { url: service.url, key: KEY, outDir });
  });
  after(async () => {
    await app?.stop();
    await service?.stop();
    removeHome(home);
  });

  for (const [kind, root, button, title, versions] of [
    ['folder', folder, 'btn-ms-folder', '选择书稿文件夹', join(folder, '.quillmere-versions', '第3章.txt')],
    ['file', bookFile, 'btn-ms-file', '选择书稿文件', join(home, 'whole', '.quillmere-versions', 'book.txt')],
  ]) {
    it(`opens the ${kind} through the picker and puts chapters 1 and 2 beside chapter 3`, async () => {
      const { page } = app;
      await page.click('#tab-manuscript');
      await page.click(`#${button}`);
      await pickInDialog(title, root);
      await pollFor(async () => (await rows(page)).length === 5 && (await textOf(page, 'ms-path')).startsWith(root), {
        what: 'the five chapters',
      });
      assert.deepEqual(
        (await rows(page)).map((r) => r.slice(0, 2)),
        NUMERALS.map((n, i) => [`第 ${i + 1} 章`, `第${n}章 夜${i + 1}`]),
      );
      await chooseChapter(page, 3);
      await page.click('#btn-ms-fill');
      await pollFor(() => page.$eval('#tab-continue', (n) => n.getAttribute('aria-selected') === 'true'), {
        what: 'the 超分 tab',
      });
      assert.equal((await valueOf(page, 'ta-p1')).trim(), chapterText(1).trim());
      assert.equal((await valueOf(page, 'ta-p2')).trim(), chapterText(2).trim());
      assert.equal((await valueOf(page, 'ta-hollow')).trim(), chapterText(3).trim());
      assert.match(await valueOf(page, 'ta-skel'), /^# 第三章 夜3\n/);
    });

    it(`runs chapter 3 of the ${kind}, accepts it with the old text kept as a version, and undoes`, async () => {
      const { page } = app;
      const before = savedResults(outDir).length;
      await nextSecond(outDir);
      await page.click('#btn-start');
      const saved = await waitForResults(page, outDir, before + 1);
      const result = saved.find((r) => r.meta?.chapter?.place === 3 && r.meta.manuscript === root);
      assert.ok(result, 'the run names the manuscript and chapter 3');
      assert.deepEqual(Object.keys(result.meta).slice(-2), ['manuscript', 'chapter']);

      await page.click('#tab-manuscript');
      await pollFor(async () => (await rows(page))[2][3] === '成果 1', { what: 'chapter 3 with its result' });
      await chooseChapter(page, 3);
      await page.click('#btn-ms-accept');
      const toast = await waitForText(page, 'toast', /^已采用为第 3 章/);
      // A GBK chapter stays GBK: the writer's other editors read it as before.
      assert.doesNotMatch(toast, /已存为/);
      const [, ...rest] = result.text.split('\n');
      assert.equal(chapterOnDisk(kind, root, 3).trimEnd(), [`第三章 夜3`, ...rest].join('\n').trimEnd());
      assert.equal((await rows(page))[2][4], '已采用');
      const kept = readFileSync(join(versions, '1.txt'));
      if (kind === 'folder') assert.deepEqual(kept, folderBytes(3));
      else assert.equal(kept.toString('utf8'), [1, 2, 3, 4, 5].map(chapterText).join(''));

      await page.click('#toast-action');
      await waitForText(page, 'toast', '已撤销第 3 章的采用');
      const original = kind === 'folder' ? folderBytes(3) : Buffer.from([1, 2, 3, 4, 5].map(chapterText).join(''));
      await pollFor(() => readFileSync(kind === 'folder' ? join(root, '第3章.txt') : root).equals(original), {
        what: 'chapter 3 as it was',
      });
      await pollFor(async () => (await rows(page))[2][4] === '', { what: 'chapter 3 no longer accepted' });
      await shoot(page, `manuscript-${kind}-1280`);
    });

    it(`queues chapters 3..5 of the ${kind}, stops at chapter 4 and resumes there`, async () => {
      const { page } = app;
      const before = savedResults(outDir).length;
      await typeInto(page, 'input-ms-from', '3');
      await typeInto(page, 'input-ms-to', '5');
      await page.click('#btn-ms-queue');
      await waitForText(page, 'ms-estimate', /^预计 \$/);
      await waitForText(page, 'ms-progress-text', /^第 2 \/ 3 个（第 4 章）/, { timeout: 60000 });
      assert.equal(await page.$eval('#ms-progress', (n) => n.getAttribute('aria-valuenow')), '1');
      await pollFor(async () => (await textOf(page, 'out-text')).split('第4章第').length > 3, { what: 'chapter 4 streaming' });
      await page.click('#btn-ms-queue-stop');
      await pollFor(async () => (await queueStatus(page)) !== '', { what: 'the queue to stop' });
      assert.match(await queueStatus(page), /^队列已停止在第 4 章/);
      const stopped = await waitForResults(page, outDir, before + 2);
      const fourth = stopped.filter((r) => r.meta?.manuscript === root && r.meta.chapter?.place === 4);
      assert.equal(fourth.length, 1);
      assert.equal(fourth[0].meta.generation.finish, 'client_abort');
      await shoot(page, `manuscript-queue-${kind}-1280`);
      await page.setViewport({ width: 900, height: 860 });
      await shoot(page, `manuscript-queue-${kind}-900`);
      await page.setViewport({ width: 1280, height: 860 });

      await nextSecond(outDir);
      await page.click('#btn-ms-resume');
      await pollFor(async () => (await queueStatus(page)).startsWith('队列'), {
        timeout: 120000,
        what: 'the resumed queue to end',
      });
      assert.match(await queueStatus(page), /^队列完成：2 章/);
      const all = await waitForResults(page, outDir, before + 4);
      const places = all
        .filter((r) => r.meta?.manuscript === root && r.meta.generation.finish === 'stop')
        .map((r) => r.meta.chapter.place)
        .sort();
      assert.deepEqual(places, [3, 3, 4, 5]);
    });
  }

  it('opens the last manuscript again after a restart', async () => {
    await app.stop();
    app = await startApp({ home });
    const { page } = app;
    await page.setViewport({ width: 900, height: 860 });
    await page.click('#tab-manuscript');
    await pollFor(async () => (await rows(page)).length === 5, { what: 'the remembered book' });
    assert.ok((await textOf(page, 'ms-path')).startsWith(bookFile));
    assert.ok(existsSync(join(home, 'whole', '.quillmere-versions')));
    await chooseChapter(page, 4);
    await shoot(page, 'manuscript-file-900');
  });
});
