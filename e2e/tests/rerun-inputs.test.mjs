// After one gap is written again, from 超分 or from 成果, the skeleton box holds the writer's own
// skeleton (the one sent stays in the saved record) and the output marks the gap that was
// written again; the next 开始超分 sends the writer's skeleton.
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { describe, it } from 'node:test';
import {
  connectedApp,
  nextSecond,
  openResult,
  savedResults,
  shoot,
  startAndWait,
  waitForResults,
} from '../lib/flows.mjs';
import { pollFor } from '../lib/harness.mjs';
import { valueOf } from '../lib/ui.mjs';

const KEY = `qm-e2e${randomBytes(8).toString('hex')}`;

const marked = (page) => page.$$eval('#out-text mark.rewritten', (nodes) => nodes.map((n) => n.textContent));

describe('the skeleton box after a gap rerun', () => {
  const suite = connectedApp('rerun-inputs', KEY);
  const { outDir } = suite;

  it('shows the own skeleton and marks the rewritten gap, from 超分 and from 成果', async () => {
    const { page } = suite.app;
    const own = (await valueOf(page, 'ta-skel')).trim();
    const [first] = await startAndWait(page, outDir);
    const reruns = [
      ['超分', '#pick-regap', '1', async () => {}],
      ['成果', '#pick-gap-redo', '2', () => openResult(page, first.name)],
    ];
    for (const [where, picker, gap, before] of reruns) {
      await before();
      await pollFor(() => page.$eval(picker, (n) => !n.hidden), { what: `the gap picker of ${where}` });
      const count = savedResults(outDir).length;
      await nextSecond(outDir);
      await page.select(picker, gap);
      const again = (await waitForResults(page, outDir, count + 1)).at(-1);
      assert.equal(again.meta.rewrite.gap, Number(gap), where);
      assert.equal((await valueOf(page, 'ta-skel')).trim(), own, `the skeleton box after the rerun from ${where}`);
      assert.equal(again.meta.params.skel, own);
      assert.notEqual(again.meta.rewrite.sent_skel, own);
      const [part] = await pollFor(() => marked(page).then((m) => m.length === 1 && m), {
        what: `the marked gap after ${where}`,
      });
      assert.ok(part.length > 0 && again.text.includes(part), where);
      assert.ok(!first.text.includes(part), `the marked part is new text (${where})`);
    }
    await shoot(page, 'rerun-marked-gap');
    const next = (await startAndWait(page, outDir)).at(-1);
    assert.equal(next.meta.params.skel, own);
    assert.equal(next.meta.rewrite, undefined);
    assert.deepEqual(await marked(page), []);
  });
});
