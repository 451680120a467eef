// One step back in the real app: 清空, a preset, 自测 and a rerun from 成果 each offer "撤销" in
// their toast, and Ctrl+Z outside a text field does the same; the three inputs and the hollowing
// box come back exactly. 自测 and a rerun that would replace inputs no result holds ask first,
// with the estimate.
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { describe, it } from 'node:test';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import {
  connectedApp,
  nextSecond,
  openResult,
  savedResults,
  setTheme,
  shoot,
  startAndWait,
  waitForResults,
} from '../lib/flows.mjs';
import { buildDir, pollFor } from '../lib/harness.mjs';
import { fillField, isHidden, textOf, valueOf } from '../lib/ui.mjs';

const KEY = `qm-e2e${randomBytes(8).toString('hex')}`;
const FIELDS = ['ta-p1', 'ta-p2', 'ta-skel', 'ta-hollow'];

const textsOn = (page) => Promise.all(FIELDS.map((id) => valueOf(page, id)));
const toastMessage = (page) =>
  page.$eval('#toast', (n) => (n.hidden ? null : n.textContent));

async function pressUndoOutsideFields(page) {
  await page.click('#lab-out');
  await page.keyboard.down('Control');
  await page.keyboard.press('KeyZ');
  await page.keyboard.up('Control');
}

async function confirmRun(page, what) {
  await pollFor(() => isHidden(page, 'run-confirm').then((hidden) => !hidden), { what: `the question before ${what}` });
  const question = await textOf(page, 'run-confirm-text');
  assert.match(question, new RegExp(`^${what}会替换还没有保存过的输入（可以撤销），并开始一次计费的超分，预计 \\$`));
  return question;
}

describe('undoing what replaced the texts', () => {
  const suite = connectedApp('undo', KEY);
  const { outDir } = suite;

  it('puts every input back after 清空, a preset, 自测 and a rerun from 成果', async () => {
    const { page } = suite.app;
    const [first] = await startAndWait(page, outDir);
    const chapter = await valueOf(page, 'ta-p2');
    // Texts of the writer's own that no saved result holds.
    await fillField(page, 'ta-p1', (await valueOf(page, 'ta-p1')) + '\n　　我刚补的一段。');
    await fillField(page, 'ta-hollow', chapter);
    const typed = await textsOn(page);
    mkdirSync(join(buildDir, 'screenshots'), { recursive: true });

    // Once in each theme, the toast with its button in the picture.
    for (const theme of ['dark', 'light']) {
      await setTheme(page, theme);
      await page.click('#btn-clear');
      await pollFor(() => toastMessage(page).then((t) => t === '已清空'), { what: 'the clear toast' });
      assert.equal(await textOf(page, 'toast-action'), '撤销');
      await page.screenshot({ path: join(buildDir, 'screenshots', `undo-toast-${theme}.png`) });
      await page.click('#toast-action');
      assert.deepEqual(await textsOn(page), typed);
      assert.equal(await toastMessage(page), '已撤销清空');
    }

    await page.select('#pick-example', '0');
    await pollFor(() => toastMessage(page).then((t) => t === '已填入示例：预设一'), { what: 'the preset toast' });
    await pressUndoOutsideFields(page);
    assert.deepEqual(await textsOn(page), typed);

    await nextSecond(outDir);
    await page.click('#btn-selftest');
    await confirmRun(page, '自测');
    assert.equal(savedResults(outDir).length, 1, 'nothing sent before the answer');
    await shoot(page, 'undo-confirm');
    await page.setViewport({ width: 900, height: 860 });
    await page.evaluate(() => document.getElementById('run-confirm').scrollIntoView({ block: 'nearest' }));
    await shoot(page, 'undo-confirm-900');
    await page.setViewport({ width: 1280, height: 860 });
    await page.click('#btn-confirm-run');
    await waitForResults(page, outDir, 2);
    await pressUndoOutsideFields(page);
    assert.deepEqual(await textsOn(page), typed);

    await openResult(page, first.name);
    await pollFor(() => page.$eval('#pick-gap-redo', (n) => !n.hidden), { what: 'the gap picker' });
    await nextSecond(outDir);
    await page.select('#pick-gap-redo', '1');
    await confirmRun(page, '重写这一段');
    await page.click('#btn-confirm-run');
    const again = (await waitForResults(page, outDir, 3)).at(-1);
    assert.equal(again.meta.rewrite.gap, 1);
    assert.equal(await valueOf(page, 'ta-p1'), first.meta.params.p1);
    await pressUndoOutsideFields(page);
    assert.deepEqual(await textsOn(page), typed);
  });
});
