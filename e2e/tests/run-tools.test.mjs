// The run tools of "超分" in the real app against the local service: the estimate before a run
// and its confirmation when it is above the balance, one gap written again, and the self-test.
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import {
  bodyLines,
  connectWithResults,
  connectedApp,
  gapLines,
  nextSecond,
  openResult,
  savedResults,
  shoot,
  startAndWait,
  waitForResults,
} from '../lib/flows.mjs';
import { textOf } from '../lib/ui.mjs';
import { freshHome, pollFor, removeHome, startApp, startService } from '../lib/harness.mjs';

const KEY = `qm-e2e${randomBytes(8).toString('hex')}`;

// Puts a text into a field as typing would: the page hears the input event and counts it.
const typeInto = (page, selector, text) =>
  page.$eval(
    selector,
    (node, value) => {
      node.value = value;
      node.dispatchEvent(new Event('input', { bubbles: true }));
    },
    text,
  );

// What a run of these inputs costs on a service of its own, so that the test can give its
// account a balance that one run leaves below the next run's estimate.
async function costOf(inputs) {
  const probe = await startService(['--key', KEY]);
  try {
    const answer = await fetch(`${probe.url}/v1/continue`, {
      method: 'POST',
      headers: { Authorization: `Bearer ${KEY}`, 'Content-Type': 'application/json' },
      body: JSON.stringify({ ...inputs, stream: true }),
    });
    const frames = (await answer.text()).match(/"cost_usd":\s*([0-9.eE+-]+)/g) ?? [];
    return Number(frames.at(-1).split(':')[1]);
  } finally {
    await probe.stop();
  }
}

// How many results there were up to and including this one.
const savedCount = (outDir, result) =>
  savedResults(outDir).findIndex((r) => r.name === result.name && r.day === result.day) + 1;

const inputsOn = (page) =>
  page.evaluate(() => ({
    p1: document.getElementById('ta-p1').value.trim(),
    p2: document.getElementById('ta-p2').value.trim(),
    skel: document.getElementById('ta-skel').value.trim(),
  }));

describe('the cost estimate before a run', () => {
  const home = freshHome('estimate');
  const outDir = join(home, 'results');
  let service;
  let app;
  before(async () => {
    app = await startApp({ home });
    await app.page.setViewport({ width: 1280, height: 860 });
    const cost = await costOf(await inputsOn(app.page));
    service = await startService(['--key', KEY, '--balance', String(cost * 1.5)]);
    await connectWithResults(app.page, { url: service.url, key: KEY, outDir });
  });
  after(async () => {
    await app?.stop();
    await service?.stop();
    removeHome(home);
  });

  it('appears after one run, asks once above the balance and is within 10 % of the cost', async () => {
    const { page } = app;
    assert.equal(await textOf(page, 'tok-estimate'), '');
    await startAndWait(page, outDir);
    const shown = await pollFor(
      () => textOf(page, 'tok-estimate').then((t) => t.startsWith('预计') && t.includes('余额') && t),
      { what: 'the estimate' },
    );
    const estimate = Number(shown.match(/预计 \$([0-9.]+)/)[1]);
    assert.match(await textOf(page, 'run-speed'), /^首字 [0-9.]+ s/);
    await shoot(page, 'run-estimate');

    await nextSecond(outDir);
    await page.click('#btn-start');
    await pollFor(() => textOf(page, 'finish-notice').then((t) => t.startsWith('预计花费')), {
      what: 'the confirmation',
    });
    assert.equal(await page.$eval('#btn-stop', (n) => n.disabled), true);
    await page.click('#btn-start');
    const saved = await waitForResults(page, outDir, 2);
    const cost = saved.at(-1).meta.generation.cost_usd;
    assert.ok(Math.abs(estimate - cost) / cost <= 0.1, `estimate ${estimate} against cost ${cost}`);
    assert.equal(typeof saved.at(-1).meta.first_text_ms, 'number');
  });
});

describe('one gap again and the self-test', () => {
  const suite = connectedApp('rerun', KEY);
  const { outDir } = suite;

  it('writes only the chosen gap again and saves it as a new result', async () => {
    const { page } = suite.app;
    const [first] = await startAndWait(page, outDir);
    await openResult(page, first.name);
    const gap = await gapLines(page, 1);
    assert.ok(gap.length > 0);
    await shoot(page, 'run-gap-controls');
    await nextSecond(outDir);
    await page.select('#pick-gap-redo', '1');
    const saved = await waitForResults(page, outDir, 2);
    const again = saved.find((r) => r.meta?.rewrite);
    assert.ok(again, 'a rewritten result');
    assert.deepEqual(again.meta.rewrite.from, { day: first.day, name: first.name });
    assert.equal(again.meta.rewrite.kind, 'gap');
    assert.equal(again.meta.rewrite.gap, 1);
    const old = bodyLines(first.text);
    const now = bodyLines(again.text);
    const start = old.indexOf(gap[0]);
    const rest = old.slice(start + gap.length);
    assert.deepEqual(now.slice(0, start), old.slice(0, start));
    assert.deepEqual(now.slice(now.length - rest.length), rest);
    assert.notDeepEqual(now.slice(start, now.length - rest.length), gap);
    assert.equal(again.meta.params.skel, first.meta.params.skel);
  });

  it('reports a similarity for each gap of a preset chapter', async () => {
    const { page } = suite.app;
    await page.click('#tab-continue');
    const chapter = await page.$eval('#ta-p2', (n) => n.value);
    await typeInto(page, '#ta-hollow', chapter);
    await nextSecond(outDir);
    await page.click('#btn-selftest');
    const saved = await waitForResults(page, outDir, 3);
    const test = saved.find((r) => r.meta?.self_test);
    assert.ok(test, 'a self-test result');
    await pollFor(() => page.$eval('#selftest-box', (n) => !n.hidden), { what: 'the self-test box' });
    const rows = await page.$$eval('#selftest-box .selftest-figure', (nodes) =>
      nodes.map((n) => n.textContent),
    );
    assert.ok(rows.length > 1);
    assert.equal(rows.length, test.meta.self_test.gaps.length);
    for (const row of rows) assert.match(row, /^\d+%$/);
    await page.evaluate(() => document.getElementById('selftest-box').scrollIntoView());
    await shoot(page, 'run-selftest');
  });

  it('writes on from the last anchor of a run cut at the length limit', async () => {
    const { page } = suite.app;
    await page.click('#tab-continue');
    // Far more slots than the output limit can fill.
    const heads = '甲乙丙丁戊己庚辛壬癸';
    const lines = [];
    for (let i = 0; i < 600; i++) {
      const indent = '\u3000\u3000';
      lines.push(`${indent}${heads[i % 10]}${i}号段落里，作者自己写下的这一句原文。`);
      lines.push(`${indent}【】`, `${indent}【】`, `${indent}【】`);
    }
    await typeInto(page, '#ta-skel', lines.join('\n'));
    const [cut] = (await startAndWait(page, outDir)).filter((r) => r.meta?.generation?.truncated);
    assert.ok(cut, 'the run was cut at the length limit');
    await pollFor(() => page.$eval('#btn-continue-rest', (n) => !n.hidden), {
      what: 'the continue button',
    });
    await shoot(page, 'run-continue');
    await nextSecond(outDir);
    await page.click('#btn-continue-rest');
    const saved = await waitForResults(page, outDir, savedCount(outDir, cut) + 1);
    const more = saved.find((r) => r.meta?.rewrite?.kind === 'continue');
    assert.ok(more, 'a continued result');
    assert.deepEqual(more.meta.rewrite.from, { day: cut.day, name: cut.name });
    const old = bodyLines(cut.text);
    const lastAnchor = old.findLastIndex((line) => /号段落里，作者自己写下的这一句原文。$/.test(line));
    assert.deepEqual(bodyLines(more.text).slice(0, lastAnchor + 1), old.slice(0, lastAnchor + 1));
    assert.equal(more.meta.params.skel, cut.meta.params.skel);
  });
});
