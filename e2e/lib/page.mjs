// Driving the page as a user does: reading what it shows, typing into its fields.
import { pollFor } from './harness.mjs';

export const textOf = (page, id) => page.$eval(`#${id}`, (node) => node.textContent);
export const valueOf = (page, id) => page.$eval(`#${id}`, (node) => node.value);

// Replaces a field's text the way a user does: select everything, then type.
export async function typeInto(page, id, text) {
  await page.click(`#${id}`, { clickCount: 3 });
  await page.keyboard.down('Control');
  await page.keyboard.press('KeyA');
  await page.keyboard.up('Control');
  await page.keyboard.press('Backspace');
  if (text !== '') await page.type(`#${id}`, text);
}

export async function waitForText(page, id, match, what = `#${id}`) {
  return pollFor(
    async () => {
      const text = await textOf(page, id);
      return (typeof match === 'string' ? text === match : match.test(text)) && text;
    },
    { what },
  );
}

// In "设置": points the app at the service, then pastes the key and verifies it there.
export async function verifyKeyInSettings(page, serviceUrl, key) {
  await page.click('#tab-settings');
  await typeInto(page, 'input-base', serviceUrl);
  await page.click('#btn-save-base');
  await waitForText(page, 'base-status', `已保存：${serviceUrl}`);
  await page.type('#input-key', key);
  await page.click('#btn-verify-key');
}
