// Pictures of the "超分" tab before, during and after a run and of the "成果" tab with that result
// open, in both themes, at the window's own width and at the narrow width where the layout
// stacks; kept under the build folder for a person to look at.
import assert from 'node:assert/strict';
import { mkdirSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { buildDir, pollFor, removeHome, startApp, startService } from '../lib/harness.mjs';
import { connect, isDisabled, textOf, useOutputFolder } from '../lib/ui.mjs';

const KEY = 'qm-e2e-run-screenshots';
const folder = join(buildDir, 'screenshots');
const THEMES = ['dark', 'light'];
const WIDTHS = [1280, 900];

async function useTheme(page, theme) {
  const current = await page.evaluate(() => document.documentElement.dataset.theme);
  if (current !== theme) await page.click('#btn-theme');
  await pollFor(() => page.evaluate((t) => document.documentElement.dataset.theme === t, theme), {
    what: `the ${theme} theme`,
  });
  await page.evaluate(() => (document.getElementById('toast').hidden = true));
}

async function shoot(page, name) {
  const path = join(folder, `${name}.png`);
  await page.screenshot({ path });
  assert.ok(statSync(path).size > 10000, `${path} looks empty`);
}

// One picture per theme and width, after `arrange` has set the view for that width.
async function shootEach(page, name, widths, arrange) {
  for (const theme of THEMES) {
    await useTheme(page, theme);
    for (const width of widths) {
      await page.setViewport({ width, height: 860 });
      await arrange(page);
      await shoot(page, `${name}-${theme}-${width}`);
    }
  }
}

// Scrolls the page's body so that an element is at the top of the window.
const scrollTo = (page, selector) =>
  page.evaluate((s) => document.querySelector(s).scrollIntoView({ block: 'start' }), selector);

describe('screenshots of a run and its result', () => {
  let service;
  let app;
  before(async () => {
    mkdirSync(folder, { recursive: true });
    service = await startService(['--key', `${KEY}=演示账号`, '--pace-ms', '25']);
    app = await startApp();
    const { page } = app;
    await connect(page, service.url, KEY);
    const results = join(app.home, 'results');
    mkdirSync(results);
    await useOutputFolder(page, results);
  });
  after(async () => {
    await app?.stop();
    await service?.stop();
    if (app) removeHome(app.home);
  });

  it('before a run, with a hollowed chapter', async () => {
    const { page } = app;
    await page.$eval('#ta-hollow', (node, text) => {
      node.value = text;
      node.dispatchEvent(new Event('input', { bubbles: true }));
    }, await page.$eval('#ta-p2', (node) => node.value));
    await page.click('#btn-hollow');
    await pollFor(async () => (await textOf(page, 'tok-total')) !== '', { what: 'the token total' });
    await shootEach(page, 'run-before', WIDTHS, (p) => scrollTo(p, '#hollow-card'));
  });

  it('during and after a run', async () => {
    const { page } = app;
    await page.setViewport({ width: 1280, height: 860 });
    await useTheme(page, 'dark');
    await page.click('#btn-start');
    await pollFor(async () => (await textOf(page, 'out-text')).length > 600, { timeout: 60000, what: 'some output' });
    await shootEach(page, 'run-during', [1280], (p) => scrollTo(p, '.run-actions'));
    await pollFor(() => isDisabled(page, 'btn-stop'), { timeout: 120000, what: 'the run to end' });
    await page.evaluate(() => (document.getElementById('toast').hidden = true));
    await shootEach(page, 'run-after', WIDTHS, (p) => scrollTo(p, '.run-actions'));
  });

  it('the result open in 成果', async () => {
    const { page } = app;
    await page.click('#tab-results');
    await pollFor(() => page.$('.ritem'), { what: 'the listed result' });
    await page.click('.ritem');
    await pollFor(() => page.$('#rpane-pure .doc-line'), { what: 'the model lines' });
    await shootEach(page, 'results', WIDTHS, (p) => p.evaluate(() => document.querySelector('.main').scrollTo(0, 0)));
  });
});
