// Steps the review and run-tool tests share: pointing the app at a local service with a key and
// an output folder, running the inputs on screen and waiting for the saved result, and reading
// results back from the output folder.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before } from 'node:test';
import { buildDir, freshHome, pollFor, removeHome, startApp, startService } from './harness.mjs';
import { connect, useOutputFolder } from './ui.mjs';

// Points the app at the service with the key, as `connect` does, then at the output folder;
// back on "超分" once the account is in the top bar.
export async function connectWithResults(page, { url, key, outDir }) {
  await connect(page, url, key);
  mkdirSync(outDir, { recursive: true });
  await useOutputFolder(page, outDir);
  await pollFor(() => page.$eval('#top-key', (n) => n.textContent.includes('$')), {
    what: 'the account in the top bar',
  });
}

// Registers the hooks of a suite that runs the app in a fresh home against a local service of
// its own with this key (and the service's flags), connected as a user would; the returned record
// is filled in `before`.
export function connectedApp(name, key, serviceFlags = []) {
  const suite = { home: freshHome(name), service: null, app: null };
  suite.outDir = join(suite.home, 'results');
  before(async () => {
    suite.service = await startService(['--key', key, ...serviceFlags]);
    suite.app = await startApp({ home: suite.home });
    await suite.app.page.setViewport({ width: 1280, height: 860 });
    await connectWithResults(suite.app.page, { url: suite.service.url, key, outDir: suite.outDir });
  });
  after(async () => {
    await suite.app?.stop();
    await suite.service?.stop();
    removeHome(suite.home);
  });
  return suite;
}

// Every saved result, oldest first: { day, name, text, meta }.
export function savedResults(outDir) {
  if (!existsSync(outDir)) return [];
  const found = [];
  for (const day of readdirSync(outDir).sort()) {
    for (const name of readdirSync(join(outDir, day)).sort()) {
      if (!name.endsWith('.txt')) continue;
      const text = readFileSync(join(outDir, day, name), 'utf8');
      found.push({ day, name, text, meta: readMeta(join(outDir, day, name.replace(/\.txt$/, '.meta.json'))) });
    }
  }
  return found;
}

// A document that is missing or still being written counts as none.
function readMeta(path) {
  try {
    return JSON.parse(readFileSync(path, 'utf8'));
  } catch {
    return null;
  }
}

// Results are named by the second they were saved in; a new save waits for the next second so
// that it cannot replace the one before.
export async function nextSecond(outDir) {
  const taken = new Set(savedResults(outDir).map((r) => r.name));
  await pollFor(
    () => {
      const d = new Date();
      const stamp = [d.getHours(), d.getMinutes(), d.getSeconds()]
        .map((n) => String(n).padStart(2, '0'))
        .join('');
      return !taken.has(`quillmerev4-${stamp}.txt`);
    },
    { what: 'a second without a saved result' },
  );
}

// Waits until the output folder holds `count` results with their documents, and the run is over.
export async function waitForResults(page, outDir, count) {
  await pollFor(() => savedResults(outDir).filter((r) => r.meta).length >= count, {
    timeout: 60000,
    what: `${count} saved results`,
  });
  await pollFor(() => page.$eval('#btn-stop', (n) => n.disabled), { what: 'the run to end' });
  return savedResults(outDir);
}

export async function startAndWait(page, outDir) {
  const before = savedResults(outDir).length;
  await nextSecond(outDir);
  await page.click('#btn-start');
  return waitForResults(page, outDir, before + 1);
}

export const bodyLines = (text) => text.split('\n').filter((line) => line.trim() !== '');

// The lines of "纯AI" in the gap numbered `gap`, as the view shows them.
export function gapLines(page, gap) {
  return page.$$eval(`#rpane-pure .doc-line[data-gap="${gap}"]`, (nodes) =>
    nodes.map((n) => n.textContent),
  );
}

export async function openResult(page, name) {
  await page.click('#tab-results');
  await pollFor(() => page.$(`.ritem[data-name="${name}"]`), { what: `${name} in the list` });
  await page.click(`.ritem[data-name="${name}"]`);
  await pollFor(
    () => page.$eval(`.ritem[data-name="${name}"]`, (n) => n.classList.contains('active')),
    { what: `${name} to open` },
  );
}

// A picture of the page in each theme, kept under the build folder for a person to look at.
export async function shoot(page, name) {
  const folder = join(buildDir, 'screenshots');
  mkdirSync(folder, { recursive: true });
  for (const theme of ['dark', 'light']) {
    await setTheme(page, theme);
    const path = join(folder, `${name}-${theme}.png`);
    await page.screenshot({ path });
    assert.ok(statSync(path).size > 10000, `${path} looks empty`);
  }
}

export async function setTheme(page, theme) {
  const current = await page.evaluate(() => document.documentElement.dataset.theme);
  if (current !== theme) await page.click('#btn-theme');
  await pollFor(() => page.evaluate((t) => document.documentElement.dataset.theme === t, theme), {
    what: `the ${theme} theme`,
  });
  await page.evaluate(() => (document.getElementById('toast').hidden = true));
}

// Replaces a result's text the way an editor would, keeping its document's count of characters
// true to the new text.
export function rewriteResult(outDir, result, text) {
  writeFileSync(join(outDir, result.day, result.name), text);
  const metaPath = join(outDir, result.day, result.name.replace(/\.txt$/, '.meta.json'));
  writeFileSync(metaPath, JSON.stringify({ ...result.meta, text_chars: text.length }, null, 2));
}
