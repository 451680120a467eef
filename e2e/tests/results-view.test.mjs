// The results view read as a writer reads it, in the real app against the local service: the hint
// of an empty view, the comparison with a stopped run at 1280×800 and its merge on disk, a
// reworded anchor reported as changed, and the panes that follow "输出" as it scrolls.
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { describe, it } from 'node:test';
import {
  bodyLines,
  connectedApp,
  openResult,
  rewriteResult,
  savedResults,
  shoot,
  startAndWait,
  waitForResults,
} from '../lib/flows.mjs';
import { textOf } from '../lib/ui.mjs';
import { pollFor } from '../lib/harness.mjs';

const KEY = `qm-e2e${randomBytes(8).toString('hex')}`;
const MARK = '（B稿）';

const isAnchor = (line) => !line.includes('【') && !line.trim().startsWith('#');
const skeletonLines = (result) => bodyLines(result.meta.params.skel);

// The height of an element on screen, and whether it lies within the window.
const box = (page, selector) =>
  page.$eval(selector, (n) => {
    const r = n.getBoundingClientRect();
    return { height: Math.round(r.height), bottom: Math.round(r.bottom), inside: r.bottom <= window.innerHeight + 1 };
  });

describe('the results view', () => {
  const suite = connectedApp('results-view', KEY);
  const { outDir } = suite;
  let a;
  let b;

  it('shows a hint in an empty view', async () => {
    const { page } = suite.app;
    await page.click('#tab-results');
    assert.equal(await page.$eval('#results-empty', (n) => !n.hidden), true);
    assert.equal(await page.$eval('#rpane-pure', (n) => n.closest('.rpanes').hidden), true);
    await shoot(page, 'results-empty-1280');
    await page.setViewport({ width: 900, height: 800 });
    await shoot(page, 'results-empty-900');
    await page.setViewport({ width: 1280, height: 860 });
    await page.click('#tab-continue');
  });

  it('merges a full run with a stopped one, keeping every anchor once and the title once', async () => {
    const { page } = suite.app;
    await startAndWait(page, outDir);
    [a, b] = await startAndWait(page, outDir);
    // B as 停止 leaves it: the text up to one line into the fourth gap, finish "client_abort";
    // its first gap reads differently.
    const skel = skeletonLines(a);
    const anchors = skel.filter(isAnchor);
    assert.equal(bodyLines(b.text).length, skel.length, 'the service writes the skeleton line by line');
    const lines = bodyLines(b.text);
    const fourth = lines.indexOf(anchors[3]);
    assert.ok(fourth > 0, 'the run copied the fourth anchor');
    const cut = lines.slice(0, fourth + 2);
    const first = lines.indexOf(anchors[0]);
    const second = lines.indexOf(anchors[1]);
    for (let i = first + 1; i < second; i++) cut[i] += MARK;
    b.meta.generation.finish = 'client_abort';
    rewriteResult(outDir, b, cut.join('\n'));
    b = savedResults(outDir).find((r) => r.name === b.name);

    await page.setViewport({ width: 1280, height: 800 });
    await page.click('#tab-results');
    await page.click('#btn-refresh-results');
    await openResult(page, a.name);
    const paneBefore = await box(page, '.rpane');
    await page.hover('#pick-compare');
    const value = JSON.stringify([b.day, b.name]);
    await pollFor(
      () => page.$eval('#pick-compare', (n, v) => [...n.options].find((o) => o.value === v)?.text, value),
      { what: 'B marked in the picker' },
    ).then((text) => assert.match(text, /（未写完）$/));
    await page.select('#pick-compare', value);
    await pollFor(() => page.$eval('#compare-view', (n) => !n.hidden), { what: 'the compare view' });
    assert.match(await textOf(page, 'compare-title'), /（未写完）$/);

    // The comparison takes the panes' place and stays in the window.
    const view = await box(page, '#compare-view');
    const gapsBox = await box(page, '#compare-gaps');
    console.log(
      `at 1280x800: a result pane ${paneBefore.height} px; compare view ${view.height} px, its gaps ${gapsBox.height} px`,
    );
    assert.ok(view.inside && gapsBox.height >= 400, `the compare view is ${JSON.stringify(gapsBox)}`);
    assert.equal(await page.$eval('.rpanes', (n) => n.hidden), true);

    const sidesB = await page.$$eval('.cmp-side[data-side="b"]', (nodes) =>
      nodes.map((n) => ({ disabled: n.disabled, text: n.textContent })),
    );
    const gapCount = skel.filter((line, i) => isAnchor(line) && skel[i + 1]?.includes('【')).length;
    assert.equal(sidesB.length, gapCount, 'a gap after every anchor with slots after it');
    sidesB.forEach((side, g) => {
      assert.equal(side.disabled, g > 3, `gap ${g + 1} of B`);
      if (g > 3) assert.match(side.text, /（没有写到这里）/);
    });
    assert.match(sidesB[3].text, /停在这一段/);
    const same = await page.$$eval('.cmp-gap', (nodes) => nodes.map((n) => n.classList.contains('cmp-same')));
    assert.deepEqual(same.slice(0, 3), [false, true, true]);

    await page.click('.cmp-diff-btn[data-gap="0"]');
    const added = await page.$$eval('.cmp-gap[data-gap="0"] .cmp-diff .fd-add', (nodes) =>
      nodes.map((n) => n.textContent),
    );
    assert.ok(added.length > 0 && added.every((text) => text === MARK), `the diff adds ${added}`);
    await shoot(page, 'results-compare-diff-1280');
    await page.setViewport({ width: 900, height: 800 });
    await shoot(page, 'results-compare-900');
    await page.setViewport({ width: 1280, height: 800 });

    await page.click('.cmp-side[data-gap="0"][data-side="b"]');
    await page.click('.cmp-side[data-gap="3"][data-side="b"]');
    await page.click('#btn-merge-save');
    const saved = await waitForResults(page, outDir, 3);
    const merged = saved.find((r) => r.meta?.merged);
    assert.ok(merged, 'a merged result');
    const mergedLines = bodyLines(merged.text);
    assert.deepEqual(mergedLines.filter((line) => anchors.includes(line)), anchors);
    assert.equal(mergedLines.filter((line) => line.trim().startsWith('#')).length, 1);
    const expected = bodyLines(a.text);
    const at = (anchor) => expected.indexOf(anchor);
    expected.splice(at(anchors[3]) + 1, at(anchors[4]) - at(anchors[3]) - 1, cut[fourth + 1]);
    expected.splice(at(anchors[0]) + 1, at(anchors[1]) - at(anchors[0]) - 1, ...cut.slice(first + 1, second));
    assert.deepEqual(mergedLines, expected);
    assert.deepEqual(merged.meta.merged.gaps_from_b, [0, 3]);
  });

  it('reports an anchor the model reworded as changed, with its diff, and finds it', async () => {
    const { page } = suite.app;
    const anchors = skeletonLines(a).filter(isAnchor);
    const lines = a.text.split('\n');
    const target = anchors.find((line) => line.trim().length >= 12 && lines.includes(line));
    const trimmed = target.trim();
    const reworded = target.replace(trimmed, '旧时' + trimmed.slice(2));
    lines[lines.indexOf(target)] = reworded;
    // One more model line: the output no longer has the skeleton's line count.
    lines.push(lines.at(-1));
    rewriteResult(outDir, a, lines.join('\n'));
    await page.click('#tab-results');
    await page.click('#btn-refresh-results');
    await openResult(page, a.name);
    assert.match(await textOf(page, 'rfid-pure'), / · 改动 1 · 漏抄 0$/);
    const row = await page.$('.rfid-changed');
    assert.equal(await row.evaluate((n) => n.disabled), false);
    assert.deepEqual(
      await row.$$eval('.fd-del, .fd-add', (nodes) => nodes.map((n) => n.textContent)),
      [trimmed.slice(0, 2), '旧时'],
    );
    await row.click();
    assert.equal(await page.evaluate(() => String(document.getSelection())), reworded);
    const writers = await page.$$eval('#rpane-pure .ai-writer', (nodes) => nodes.map((n) => n.textContent));
    assert.ok(writers.includes(reworded), 'the reworded anchor is marked as the writer’s in 纯AI');
    await shoot(page, 'results-reworded-1280');
  });

  it('keeps 纯AI and 输入 at the gap 输出 is scrolled to, and finds a 纯AI line in 输出', async () => {
    const { page } = suite.app;
    await page.setViewport({ width: 1280, height: 600 });
    await openResult(page, a.name);
    const gap = 2;
    // Puts the first line of that gap at the top of 输出, as a writer's scrolling would.
    await page.evaluate((g) => {
      const out = document.getElementById('rpane-out');
      const line = document.querySelector(`#rpane-pure .doc-line[data-gap="${g}"]`);
      const range = document.createRange();
      const offset = Number(line.dataset.offset);
      range.setStart(out.firstChild, offset);
      range.setEnd(out.firstChild, offset);
      out.scrollTop += range.getBoundingClientRect().top - out.getBoundingClientRect().top;
    }, gap);
    const topGap = () =>
      page.$eval('#rpane-pure', (pure) => {
        const top = pure.getBoundingClientRect().top;
        const line = [...pure.querySelectorAll('.doc-line')].find((n) => n.getBoundingClientRect().bottom > top + 6);
        return Number(line?.dataset.gap);
      });
    await pollFor(async () => (await topGap()) === gap, { what: `纯AI at gap ${gap + 1}` });
    const inputTop = await page.$eval('#rpane-input', (n) => n.scrollTop);
    assert.ok(inputTop > 0, '输入 scrolled to the skeleton');
    await shoot(page, 'results-linked-1280');

    const line = await page.$('#rpane-pure .doc-line[data-gap="0"]');
    const text = await line.evaluate((n) => n.textContent);
    await line.click();
    assert.equal(await page.evaluate(() => String(document.getSelection())), text);
    await page.setViewport({ width: 1280, height: 860 });
  });
});
