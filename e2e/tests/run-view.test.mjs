// What the 超分 tab shows of a run beyond its text, in the real window: the output brought into
// view at 1280×800 and followed while it streams, the tab's mark and the window title meanwhile,
// the find bar over the output and an input, the hollowing box folded across a restart, and the
// three input columns lined up at the smallest window. Pictures of the new controls are kept
// under the build folder.
import assert from 'node:assert/strict';
import { mkdirSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { connectWithResults, openResult, savedResults, setTheme, waitForResults } from '../lib/flows.mjs';
import { buildDir, freePort, freshHome, pollFor, removeHome, startApp, startService } from '../lib/harness.mjs';
import { textOf, typeInto, waitForText } from '../lib/ui.mjs';

const KEY = 'qm-e2e-run-view';
const TITLE = 'Quillmere小说文本超分辨率';
const folder = join(buildDir, 'screenshots');

const rectOf = (page, selector) =>
  page.$eval(selector, (node) => {
    const r = node.getBoundingClientRect();
    return { top: r.top, bottom: r.bottom, left: r.left, right: r.right, height: r.height };
  });
const scrollMainTo = (page, top) => page.evaluate((t) => (document.querySelector('.main').scrollTop = t), top);

async function shoot(page, name) {
  mkdirSync(folder, { recursive: true });
  const path = join(folder, `${name}.png`);
  await page.screenshot({ path });
  assert.ok(statSync(path).size > 10000, `${path} looks empty`);
}

// The one box drawn over the current match, and whether it lies inside the element's box.
const markInside = (page, selector) =>
  page.$eval(selector, (node) => {
    const marks = [...document.querySelectorAll('#find-marks .find-mark')];
    if (marks.length === 0) return false;
    const r = node.getBoundingClientRect();
    return marks.every((m) => {
      const b = m.getBoundingClientRect();
      return b.top >= r.top && b.bottom <= r.bottom && b.left >= r.left && b.right <= r.right && b.height > 0;
    });
  });

async function openFind(page, word) {
  await page.keyboard.down('Control');
  await page.keyboard.press('KeyF');
  await page.keyboard.up('Control');
  await pollFor(() => page.$eval('#find-bar', (n) => !n.hidden), { what: 'the find bar' });
  await page.keyboard.type(word);
}

describe('what a run shows of itself', () => {
  const home = freshHome('run-view');
  const outDir = join(home, 'results');
  let service;
  let app;
  before(async () => {
    service = await startService(['--key', KEY, '--pace-ms', '12']);
    app = await startApp({ home });
    await app.page.setViewport({ width: 1280, height: 800 });
    await connectWithResults(app.page, { url: service.url, key: KEY, outDir });
    await pollFor(async () => (await app.page.$eval('#ta-skel', (n) => n.value)) !== '', { what: 'the preset' });
  });
  after(async () => {
    await app?.stop();
    await service?.stop();
    removeHome(home);
  });

  it('brings the output into view at 1280×800, follows its end, and lets the writer scroll away', async () => {
    const { page } = app;
    await scrollMainTo(page, 0);
    assert.ok((await rectOf(page, '#out-text')).top > 700, 'the output starts below the fold');
    await page.click('#btn-start');
    await pollFor(() => page.$eval('#tab-continue', (n) => n.hasAttribute('data-running')), { what: 'the tab mark' });
    assert.equal(await page.title(), `超分中… · ${TITLE}`);
    // Grown to its highest, the box is still wholly inside the window.
    await pollFor(
      () => page.$eval('#out-text', (n) => n.offsetHeight >= parseFloat(window.getComputedStyle(n).maxHeight) - 1),
      { timeout: 60000, what: 'the output at its highest' },
    );
    const box = await rectOf(page, '#out-text');
    assert.ok(box.top >= 0 && box.bottom <= 800, `output box ${JSON.stringify(box)} inside the window`);
    assert.ok((await rectOf(page, '#btn-stop')).top >= 0, '停止 still in view');
    await shoot(page, 'run-view-running-1280x800');
    // The writer scrolls up to the inputs: the page no longer follows.
    await scrollMainTo(page, 0);
    const length = (await textOf(page, 'out-text')).length;
    await pollFor(async () => (await textOf(page, 'out-text')).length > length + 40, { what: 'more text' });
    assert.equal(await page.$eval('.main', (n) => n.scrollTop), 0);
    await waitForResults(page, outDir, 1);
    await pollFor(async () => (await page.title()) === TITLE, { what: 'the title back' });
    assert.equal(await page.$eval('#tab-continue', (n) => n.hasAttribute('data-running')), false);
    assert.equal(await page.$eval('#run-status', (n) => n.textContent.startsWith('生成结束')), true);
  });

  it('finds a word at the end of the output and in an input, marked where it shows', async () => {
    const { page } = app;
    await page.evaluate(() => (document.getElementById('toast').hidden = true));
    const output = await textOf(page, 'out-text');
    const word = output.trimEnd().slice(-6);
    await page.click('#lab-out');
    await openFind(page, word);
    await pollFor(async () => /^1\/\d+\+?$/.test(await textOf(page, 'find-count')), { what: 'a count' });
    // The last match in the page's order is the one at the output's end.
    await page.keyboard.down('Shift');
    await page.keyboard.press('Enter');
    await page.keyboard.up('Shift');
    const [, total] = (await textOf(page, 'find-count')).split('/');
    assert.equal(await textOf(page, 'find-count'), `${total}/${total}`);
    await pollFor(() => markInside(page, '#out-text'), { what: 'the mark inside the output' });
    assert.ok(await page.$eval('#out-text', (n) => n.scrollTop > 0), 'the output scrolled to the match');
    for (const theme of ['dark', 'light']) {
      await setTheme(page, theme);
      for (const width of [1280, 900]) {
        await page.setViewport({ width, height: 800 });
        // The theme button took the focus; the match is found again from the bar.
        await page.focus('#find-input');
        await page.keyboard.press('Enter');
        await page.keyboard.down('Shift');
        await page.keyboard.press('Enter');
        await page.keyboard.up('Shift');
        await shoot(page, `find-output-${theme}-${width}`);
      }
    }
    await page.setViewport({ width: 1280, height: 800 });
    await page.focus('#find-input');
    await page.keyboard.press('Escape');
    assert.equal(await page.$eval('#find-bar', (n) => n.hidden), true);
    assert.equal(await page.evaluate(() => document.getSelection().toString()), word);

    // A word far down 第N-2章: the text area scrolls to it and the mark lies inside it.
    const p1 = await page.$eval('#ta-p1', (n) => n.value);
    const line = p1.split('\n').filter((l) => l.trim().length > 8).at(-1).trim();
    const inInput = line.slice(0, 8);
    await page.$eval('#ta-p1', (n) => (n.scrollTop = 0));
    // The bar opens with the last word selected, so typing replaces it.
    await openFind(page, inInput);
    await pollFor(() => markInside(page, '#ta-p1'), { what: 'the mark inside 第N-2章' });
    assert.ok(await page.$eval('#ta-p1', (n) => n.scrollTop > 0), '第N-2章 scrolled to the match');
    await shoot(page, 'find-input-light-1280');
    await page.keyboard.press('Escape');
    assert.equal(
      await page.$eval('#ta-p1', (n) => document.activeElement === n && n.value.slice(n.selectionStart, n.selectionEnd)),
      inInput,
    );
  });

  it('marks every other run of model lines in 「纯AI」 at the edge, in both themes', async () => {
    const { page } = app;
    const [result] = savedResults(outDir);
    await openResult(page, result.name);
    await pollFor(() => page.$('#rpane-pure .doc-line.ai-alt'), { what: 'a striped run' });
    const mark = await page.$eval('#rpane-pure .doc-line.ai-alt', (n) => window.getComputedStyle(n).boxShadow);
    assert.match(mark, /inset/);
    for (const theme of ['dark', 'light']) {
      await setTheme(page, theme);
      for (const width of [1280, 900]) {
        await page.setViewport({ width, height: 800 });
        await shoot(page, `pure-stripes-${theme}-${width}`);
      }
    }
    await page.setViewport({ width: 1280, height: 800 });
    await page.click('#tab-continue');
  });

  it('keeps the hollowing box folded across a restart, with the output higher up', async () => {
    let { page } = app;
    await scrollMainTo(page, 0);
    const unfolded = (await rectOf(page, '#out-text')).top;
    await page.click('#btn-hollow-fold');
    await pollFor(() => page.$eval('#hollow-card', (n) => n.classList.contains('folded')), { what: 'the fold' });
    for (const theme of ['dark', 'light']) {
      await setTheme(page, theme);
      for (const width of [1280, 900]) {
        await page.setViewport({ width, height: 800 });
        await scrollMainTo(page, 0);
        await shoot(page, `hollow-folded-${theme}-${width}`);
      }
    }
    assert.deepEqual(await app.stop(), { code: 0, signal: null });
    app = await startApp({ home });
    page = app.page;
    await page.setViewport({ width: 1280, height: 800 });
    await pollFor(() => page.$('#hollow-card'), { what: 'the pane' });
    assert.equal(await page.$eval('#hollow-card', (n) => n.classList.contains('folded')), true);
    assert.equal(await textOf(page, 'btn-hollow-fold'), '展开');
    const folded = (await rectOf(page, '#out-text')).top;
    assert.ok(folded < unfolded - 200, `the output moved up from ${unfolded} to ${folded}`);
    await page.click('#btn-hollow-fold');
    await pollFor(() => page.$eval('#ta-hollow', (n) => n.offsetHeight > 0), { what: 'the box unfolded' });
  });

  it('lines the three text areas up at the smallest window, and shoots a 1366×768 screen', async () => {
    const { page } = app;
    await page.setViewport({ width: 980, height: 640 });
    await scrollMainTo(page, 0);
    const tops = await page.$$eval('#ta-p1, #ta-p2, #ta-skel', (nodes) =>
      nodes.map((n) => Math.round(n.getBoundingClientRect().top)),
    );
    assert.equal(new Set(tops).size, 1, `text areas at ${tops}`);
    await shoot(page, 'inputs-980x640');
    for (const theme of ['dark', 'light']) {
      await setTheme(page, theme);
      await page.setViewport({ width: 1366, height: 768 });
      await scrollMainTo(page, 0);
      await shoot(page, `screen-1366x768-${theme}`);
    }
  });

  it('shows a run that could not reach the service in the error look, not as a warning', async () => {
    const { page } = app;
    await page.setViewport({ width: 1280, height: 800 });
    const dead = `http://127.0.0.1:${await freePort()}`;
    await page.click('#tab-settings');
    await typeInto(page, 'input-base', dead);
    await page.click('#btn-save-base');
    await waitForText(page, 'base-status', `已保存：${dead}`);
    await page.click('#tab-continue');
    // After the restart the inputs are empty (the preset seeds only the first start).
    const inputs = { p1: '第一章\n甲', p2: '第二章\n乙', skel: '# 第三章\n\u3000\u3000丙\n\u3000\u3000【】' };
    for (const [name, text] of Object.entries(inputs)) {
      await page.$eval(`#ta-${name}`, (n, t) => {
        n.value = t;
        n.dispatchEvent(new Event('input', { bubbles: true }));
      }, text);
    }
    await page.click('#btn-start');
    await waitForText(page, 'finish-notice', /^生成中断（finish=error）/, { timeout: 30000 });
    assert.equal(await page.$eval('#finish-notice', (n) => n.className), 'notice err');
    const look = await page.$eval('#finish-notice', (n) => window.getComputedStyle(n).color);
    const danger = await page.evaluate(() => {
      const probe = document.createElement('span');
      probe.style.color = 'var(--danger-text)';
      document.body.append(probe);
      const color = window.getComputedStyle(probe).color;
      probe.remove();
      return color;
    });
    assert.equal(look, danger);
    for (const theme of ['dark', 'light']) {
      await setTheme(page, theme);
      await page.evaluate(() => document.querySelector('.run-actions').scrollIntoView({ block: 'start' }));
      await shoot(page, `run-error-${theme}-1280`);
    }
  });
});
