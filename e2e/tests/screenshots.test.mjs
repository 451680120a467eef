// Pictures of the settings tab in both themes, at the window's own size and at the narrow width
// where the layout stacks, kept under the build folder for a person to look at.
import assert from 'node:assert/strict';
import { mkdirSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { buildDir, pollFor, removeHome, startApp, startService } from '../lib/harness.mjs';

const KEY = 'qm-e2e-screenshots';
const folder = join(buildDir, 'screenshots');

describe('screenshots of the settings tab', () => {
  let service;
  let app;
  before(async () => {
    mkdirSync(folder, { recursive: true });
    service = await startService(['--key', `${KEY}=演示账号`]);
    app = await startApp();
    const { page } = app;
    await page.click('#tab-settings');
    await page.click('#input-base', { clickCount: 3 });
    await page.type('#input-base', service.url);
    await page.click('#btn-save-base');
    await page.type('#input-key', KEY);
    await page.click('#btn-verify-key');
    await pollFor(() => page.$eval('#top-key', (n) => n.textContent.includes('$')), {
      what: 'the account in the top bar',
    });
    await page.click('#tab-settings');
    // A form error and a test result, so that those lines are in the picture too.
    await page.type('#input-proxy-host', '127.0.0.300');
  });
  after(async () => {
    await app?.stop();
    await service?.stop();
    if (app) removeHome(app.home);
  });

  for (const theme of ['dark', 'light']) {
    for (const width of [1280, 900]) {
      it(`${theme} at ${width} px`, async () => {
        const { page } = app;
        await page.setViewport({ width, height: 860 });
        const current = await page.evaluate(() => document.documentElement.dataset.theme);
        if (current !== theme) await page.click('#btn-theme');
        await pollFor(
          () => page.evaluate((t) => document.documentElement.dataset.theme === t, theme),
          { what: `the ${theme} theme` },
        );
        // The toast of the theme switch would cover the boxes.
        await page.evaluate(() => (document.getElementById('toast').hidden = true));
        for (const [part, top] of [
          ['top', 0],
          ['bottom', 1e6],
        ]) {
          await page.evaluate((y) => document.querySelector('.main').scrollTo(0, y), top);
          const path = join(folder, `settings-${theme}-${width}-${part}.png`);
          await page.screenshot({ path });
          assert.ok(statSync(path).size > 10000, `${path} looks empty`);
        }
      });
    }
  }

  it('an error toast and a test result in both themes', async () => {
    const { page } = app;
    await page.setViewport({ width: 1280, height: 860 });
    await page.click('#input-proxy-host', { clickCount: 3 });
    await page.keyboard.press('Backspace');
    await page.click('#btn-test-proxy');
    await pollFor(() => page.$eval('#proxy-result', (n) => n.textContent.startsWith('连接')), {
      what: 'the proxy test result',
    });
    for (const theme of ['dark', 'light']) {
      const current = await page.evaluate(() => document.documentElement.dataset.theme);
      if (current !== theme) await page.click('#btn-theme');
      await page.click('#btn-toggle-proxy');
      await pollFor(() => page.$eval('#toast', (n) => !n.hidden && n.className === 'toast err'), {
        what: 'the error toast',
      });
      await page.evaluate(() => document.querySelector('.main').scrollTo(0, 1e6));
      const path = join(folder, `settings-${theme}-1280-toast.png`);
      await page.screenshot({ path });
      assert.ok(statSync(path).size > 10000, `${path} looks empty`);
    }
  });
});
