// What holds a start back in the real app against the local service: a prompt over the service's
// limit is refused before anything is sent, and after a 429 the start stays disabled with a
// countdown until the time the service named.
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { describe, it } from 'node:test';
import { connectedApp, savedResults, shoot } from '../lib/flows.mjs';
import { pollFor } from '../lib/harness.mjs';
import { isDisabled, textOf, waitForText } from '../lib/ui.mjs';

const KEY = `qm-e2e${randomBytes(8).toString('hex')}`;

const historyOf = async (service) => {
  const answer = await fetch(`${service.url}/v1/requests`, { headers: { Authorization: `Bearer ${KEY}` } });
  return (await answer.json()).requests;
};

describe('a prompt over the limit', () => {
  // The seeded preset is a few thousand tokens: over this limit.
  const suite = connectedApp('over-limit', KEY, ['--prompt-limit', '1000']);

  it('is refused in the notice line with the counts, with no estimate and no request', async () => {
    const { page } = suite.app;
    await waitForText(page, 'tok-total', /（超出上限，服务端会拒绝）$/);
    const total = (await textOf(page, 'tok-total')).match(/合计 ([0-9,]+) \/ 1,000 tok/)[1];
    await page.click('#btn-start');
    const notice = await waitForText(page, 'finish-notice', /^输入合计 /);
    assert.equal(notice, `输入合计 ${total} tok，超出上限 1,000 tok，服务端会拒绝，未发送；删减后再开始。`);
    assert.equal(await textOf(page, 'tok-estimate'), '');
    assert.equal(await isDisabled(page, 'btn-stop'), true);
    assert.equal(await textOf(page, 'out-text'), '');
    assert.deepEqual(await historyOf(suite.service), []);
    assert.deepEqual(savedResults(suite.outDir), []);
    // Still ours: a request the service refused would have replaced it with its HTTP 400.
    assert.equal(await textOf(page, 'finish-notice'), notice);
  });
});

describe('a 429 from the service', () => {
  const suite = connectedApp('rate-limited', KEY, ['--rate-limit', '4']);

  it('keeps 开始超分 disabled and counts down in the notice line', async () => {
    const { page } = suite.app;
    // The account and the history take requests too; runs go on until the service refuses one.
    const limited = await pollFor(
      async () => {
        if (!(await isDisabled(page, 'btn-stop'))) return false;
        const notice = await textOf(page, 'finish-notice');
        if (/秒后才能再开始超分/.test(notice)) return notice;
        if (!(await isDisabled(page, 'btn-start'))) await page.click('#btn-start');
        return false;
      },
      { timeout: 60000, interval: 300, what: 'a refused start' },
    );
    const first = Number(limited.match(/，(\d+) 秒后/)[1]);
    assert.ok(first >= 1 && first <= 60, limited);
    assert.equal(await isDisabled(page, 'btn-start'), true);
    await page.focus('#ta-skel');
    await page.keyboard.down('Control');
    await page.keyboard.press('Enter');
    await page.keyboard.up('Control');
    assert.equal(await isDisabled(page, 'btn-stop'), true);
    await shoot(page, 'start-rate-limited');
    await page.setViewport({ width: 900, height: 860 });
    await page.evaluate(() => document.getElementById('finish-notice').scrollIntoView({ block: 'center' }));
    await shoot(page, 'start-rate-limited-900');
    await page.setViewport({ width: 1280, height: 860 });
    if (first > 1) {
      await pollFor(
        async () => Number((await textOf(page, 'finish-notice')).match(/，(\d+) 秒后/)?.[1]) < first,
        { what: 'the countdown to go down' },
      );
      assert.equal(await isDisabled(page, 'btn-start'), true);
    }
  });
});
