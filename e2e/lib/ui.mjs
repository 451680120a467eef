// Driving the page as a user does: typing, clicking, reading texts, and pointing a fresh app at
// the local service with a verified key through the settings tab.
import { pollFor } from './harness.mjs';

export const textOf = (page, id) => page.$eval(`#${id}`, (node) => node.textContent);
export const valueOf = (page, id) => page.$eval(`#${id}`, (node) => node.value);
export const isDisabled = (page, id) => page.$eval(`#${id}`, (node) => node.disabled);
export const isHidden = (page, id) => page.$eval(`#${id}`, (node) => node.hidden);

// Replaces a field's text the way a user does: select everything, delete, then type.
export async function typeInto(page, id, text) {
  await page.click(`#${id}`);
  await page.keyboard.down('Control');
  await page.keyboard.press('KeyA');
  await page.keyboard.up('Control');
  await page.keyboard.press('Backspace');
  if (text !== '') await page.type(`#${id}`, text);
}

// Puts a long text into a field as a paste would, for tests that are not about typing: the
// value set at once and one input event, which costs the same however long the text is.
export async function pasteInto(page, id, text) {
  await page.click(`#${id}`);
  await page.evaluate(
    (target, value) => {
      const node = document.getElementById(target);
      node.focus();
      node.value = value;
      node.dispatchEvent(new Event('input', { bubbles: true }));
    },
    id,
    text,
  );
}

// Sets a field's whole text at once and lets the page hear it as an edit; for texts too long to
// type or to paste through the editing commands.
export const fillField = (page, id, text) =>
  page.$eval(
    `#${id}`,
    (node, value) => {
      node.value = value;
      node.dispatchEvent(new Event('input', { bubbles: true }));
    },
    text,
  );

export function waitForText(page, id, match, options = {}) {
  return pollFor(
    async () => {
      const text = await textOf(page, id);
      return (typeof match === 'string' ? text === match : match.test(text)) && text;
    },
    { what: `#${id} to show ${match}`, ...options },
  );
}

// The settings tab: the service's address saved, the key verified; back on "超分" afterwards.
export async function connect(page, serviceUrl, key) {
  await page.click('#tab-settings');
  await typeInto(page, 'input-base', serviceUrl);
  await page.click('#btn-save-base');
  await waitForText(page, 'base-status', `已保存：${serviceUrl}`);
  await page.type('#input-key', key);
  await page.click('#btn-verify-key');
  await pollFor(() => page.$eval('#btn-top-logout', (node) => !node.hidden), {
    what: 'the key to be verified',
  });
  await pollFor(() => page.$eval('#tab-continue', (n) => n.getAttribute('aria-selected') === 'true'), {
    what: 'the 超分 tab',
  });
}

// The settings tab: results go to this folder (which must exist); back on "超分" afterwards.
export async function useOutputFolder(page, folder) {
  await page.click('#tab-settings');
  await typeInto(page, 'input-outdir', folder);
  await page.click('#btn-save-outdir');
  await waitForText(page, 'outdir-status', `已保存：${folder}`);
  await page.click('#tab-continue');
}
