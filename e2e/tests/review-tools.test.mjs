// The review tools of "成果" in the real app against the local service: two runs of the default
// preset compared gap by gap and merged, the search over every result, and the fidelity marks
// of a result whose output the test altered on disk.
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, it } from 'node:test';
import {
  bodyLines,
  connectedApp,
  gapLines,
  openResult,
  rewriteResult,
  savedResults,
  shoot,
  startAndWait,
  waitForResults,
} from '../lib/flows.mjs';
import { textOf, typeInto } from '../lib/ui.mjs';
import { pollFor, run } from '../lib/harness.mjs';

const KEY = `qm-e2e${randomBytes(8).toString('hex')}`;
const MARK = '（B稿改写）';

// A save dialog is a native window: found by its title, given a path, confirmed with Return.
async function saveThroughDialog(path, title) {
  const id = await pollFor(
    async () => {
      const { stdout } = await run('xdotool', ['search', '--name', `^${title}$`]).catch(() => ({
        stdout: '',
      }));
      return stdout.trim().split('\n').filter(Boolean).at(-1);
    },
    { what: 'the save dialog' },
  );
  await run('xdotool', ['windowfocus', '--sync', id]);
  await run('xdotool', ['key', '--clearmodifiers', 'ctrl+a']);
  await run('xdotool', ['type', '--clearmodifiers', path]);
  await run('xdotool', ['key', '--clearmodifiers', 'Return']);
}

describe('review tools in 成果', () => {
  const suite = connectedApp('review', KEY);
  const { outDir } = suite;
  let runs;
  let altered;

  it('pairs two runs gap by gap and saves B’s lines for one gap as a new result', async () => {
    const { page } = suite.app;
    await startAndWait(page, outDir);
    runs = await startAndWait(page, outDir);
    const [a, b] = runs;
    // The local service writes the same chapter for the same inputs; B is made to differ in
    // its second gap.
    await openResult(page, b.name);
    const gap = await gapLines(page, 1);
    assert.ok(gap.length > 0, 'the second gap has lines');
    altered = gap.map((line) => line + MARK);
    const lines = b.text.split('\n');
    const start = lines.indexOf(gap[0]);
    assert.ok(start >= 0);
    lines.splice(start, gap.length, ...altered);
    rewriteResult(outDir, b, lines.join('\n'));

    await openResult(page, a.name);
    await page.select('#pick-compare', JSON.stringify([b.day, b.name]));
    await pollFor(() => page.$eval('#compare-view', (n) => !n.hidden), { what: 'the compare view' });
    const sideB = await page.$$eval('.cmp-side[data-gap="1"][data-side="b"] .cmp-line', (nodes) =>
      nodes.map((n) => n.textContent),
    );
    assert.deepEqual(sideB, altered);
    const sideA = await page.$$eval('.cmp-side[data-gap="1"][data-side="a"] .cmp-line', (nodes) =>
      nodes.map((n) => n.textContent),
    );
    assert.deepEqual(sideA, gap);
    await page.click('.cmp-side[data-gap="1"][data-side="b"]');
    await shoot(page, 'review-compare');
    await page.click('#btn-merge-save');
    const saved = await waitForResults(page, outDir, 3);
    const merged = saved.find((r) => r.meta?.merged);
    assert.ok(merged, 'a merged result');
    const expected = bodyLines(a.text);
    expected.splice(expected.indexOf(gap[0]), gap.length, ...altered);
    assert.deepEqual(bodyLines(merged.text), expected);
    assert.deepEqual(merged.meta.merged, {
      from: [
        { day: a.day, name: a.name },
        { day: b.day, name: b.name },
      ],
      gaps_from_b: [1],
    });
    assert.equal(merged.meta.params.skel, a.meta.params.skel);
  });

  it('finds a word of that gap in both runs and the merged result', async () => {
    const { page } = suite.app;
    assert.ok(altered, 'the first test merged two runs');
    await page.click('#tab-results');
    const word = altered[0].replace(MARK, '').trim().slice(2, 5);
    await typeInto(page, 'search-results', word);
    await pollFor(() => textOf(page, 'search-status').then((t) => t.includes('已搜')), {
      what: 'the search to end',
    });
    const names = await page.$$eval('#search-hits .search-hit', (nodes) => [
      ...new Set(nodes.map((n) => n.dataset.name)),
    ]);
    const all = savedResults(outDir).map((r) => r.name);
    assert.deepEqual(names.sort(), all.sort());
    const marked = await page.$eval('#search-hits mark', (n) => n.textContent);
    assert.equal(marked, word);
    // A hit opens its result at its line, in "输出" or in "输入" for a recorded input.
    const hits = await page.$$('#search-hits .search-hit');
    for (const hit of [hits[0], hits.at(-1)]) {
      const name = await hit.evaluate((n) => n.dataset.name);
      await hit.click();
      await pollFor(
        () => page.$eval(`.ritem[data-name="${name}"]`, (n) => n.classList.contains('active')),
        { what: `${name} to open` },
      );
      await pollFor(() => page.evaluate((w) => String(document.getSelection()).includes(w), word), {
        what: 'the line of the hit selected',
      });
    }
    await shoot(page, 'review-search');
    await typeInto(page, 'search-results', '');
    await pollFor(() => page.$eval('#results-list', (n) => !n.hidden), { what: 'the list again' });
  });

  it('reports the anchors of an output altered on disk', async () => {
    const { page } = suite.app;
    const [a] = savedResults(outDir);
    const anchors = a.meta.params.skel
      .split('\n')
      .filter((line) => line.trim() !== '' && !line.includes('【') && !line.trim().startsWith('#'));
    const lines = a.text.split('\n');
    const at = (anchor) => lines.indexOf(anchor);
    const withComma = anchors.find((line) => line.includes('，') && at(line) >= 0);
    const others = anchors.filter((line) => line !== withComma && at(line) >= 0 && line.length > 12);
    const [toChange, toDrop] = others;
    assert.ok(withComma && toChange && toDrop, 'the preset has anchors to alter');
    lines[at(withComma)] = withComma.replaceAll('，', ',');
    lines[at(toChange)] = toChange.slice(0, -2) + '改过' + toChange.slice(-1);
    lines.splice(at(toDrop), 1);
    rewriteResult(outDir, a, lines.join('\n'));

    await page.click('#btn-refresh-results');
    await openResult(page, a.name);
    const total = anchors.length;
    assert.equal(
      await textOf(page, 'rfid-pure'),
      `锚 ${total}：原样 ${total - 3} · 仅标点 1 · 改动 1 · 漏抄 1`,
    );
    await page.click('.rfid-changed');
    const selected = await page.evaluate(() => String(document.getSelection()));
    assert.equal(selected, lines.find((line) => line.includes('改过')));
    await shoot(page, 'review-fidelity');
  });

  it('exports two results as one file in the order chosen, with their title lines', async () => {
    const { page } = suite.app;
    const [a, b] = savedResults(outDir);
    await openResult(page, b.name);
    await page.click('#btn-export-add');
    await openResult(page, a.name);
    await page.click('#btn-export-add');
    // Added B then A; A goes up to open the file.
    await page.click('#export-list li:nth-child(2) .export-up');
    const order = await page.$$eval('#export-list .rname', (nodes) =>
      nodes.map((n) => n.textContent),
    );
    // Each named by its chapter title, then its file's name.
    const title = (r) => bodyLines(r.text)[0].replace(/^#+\s*/, '').trim();
    const shown = (r) => `${r.day} / ${title(r)} · ${r.name.replace(/\.txt$/, '')}`;
    assert.deepEqual(order, [shown(a), shown(b)]);
    const target = join(suite.home, 'export.txt');
    await page.click('#btn-export');
    await saveThroughDialog(target, '导出为一个文件');
    await pollFor(() => existsSync(target), { what: 'the exported file' });
    await pollFor(() => textOf(page, 'toast').then((t) => t === `已保存到 ${target}`), {
      what: 'the export toast',
    });
    const exported = readFileSync(target, 'utf8');
    const first = bodyLines(a.text)[0];
    assert.ok(first.startsWith('#'), 'the chapter opens with its title line');
    assert.equal(exported, [a.text.trim(), b.text.trim()].join('\n\n'));
  });
});
