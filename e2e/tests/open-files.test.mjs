import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, describe, it } from 'node:test';
import { pollFor, removeHome, startApp } from '../lib/harness.mjs';
import { pasteInto, textOf, valueOf } from '../lib/ui.mjs';

const fixtures = join(dirname(fileURLToPath(import.meta.url)), '../../core/tests/textfile/fixtures');
const fixture = (name) => readFileSync(join(fixtures, name));

// Drops a file with these bytes onto an element, as a file manager's drag does.
function dropFile(page, id, name, bytes) {
  return page.evaluate(
    (target, fileName, base64) => {
      const data = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
      const transfer = new DataTransfer();
      transfer.items.add(new File([data], fileName, { type: 'text/plain' }));
      const node = document.getElementById(target);
      for (const type of ['dragenter', 'dragover', 'drop']) {
        node.dispatchEvent(new DragEvent(type, { dataTransfer: transfer, bubbles: true, cancelable: true }));
      }
    },
    id,
    name,
    bytes.toString('base64'),
  );
}

const toastOf = (page) => page.$eval('#toast', (n) => ({ text: n.textContent, error: n.classList.contains('err'), hidden: n.hidden }));

describe('text files dropped onto the inputs', () => {
  let app;
  before(async () => {
    app = await startApp();
    // The first-start preset is in before the drops replace it.
    await pollFor(async () => (await valueOf(app.page, 'ta-skel')) !== '', { what: 'the preset' });
  });
  after(async () => {
    await app?.stop();
    if (app) removeHome(app.home);
  });

  for (const [id, file, text, encoding] of [
    ['ta-p1', 'gbk.txt', 'simplified.utf8', 'GB18030'],
    ['ta-p2', 'utf16le_bom.txt', 'simplified.utf8', 'UTF-16'],
    ['ta-skel', 'utf8_crlf.txt', 'simplified.utf8', 'UTF-8'],
    ['ta-hollow', 'big5.txt', 'traditional.utf8', 'Big5'],
  ]) {
    it(`fills #${id} with a ${encoding} file and names it in the toast`, async () => {
      const { page } = app;
      await dropFile(page, id, '第十三章.txt', fixture(file));
      const expected = fixture(text).toString('utf8');
      await pollFor(async () => (await valueOf(page, id)) === expected, { what: `the text in #${id}` });
      assert.equal((await toastOf(page)).text.startsWith(`已读入 第十三章.txt（${encoding}）`), true);
    });
  }

  it('takes the replaced text back with Ctrl+Z in the field', async () => {
    const { page } = app;
    await pasteInto(page, 'ta-p2', '写了一半的上一章');
    await dropFile(page, 'ta-p2', '第十三章.txt', fixture('gbk.txt'));
    await pollFor(async () => (await valueOf(page, 'ta-p2')) === fixture('simplified.utf8').toString('utf8'), {
      what: 'the dropped text',
    });
    assert.equal((await toastOf(page)).text, '已读入 第十三章.txt（GB18030），Ctrl+Z 可撤销');
    await page.keyboard.down('Control');
    await page.keyboard.press('KeyZ');
    await page.keyboard.up('Control');
    assert.equal(await valueOf(page, 'ta-p2'), '写了一半的上一章');
  });

  it('refuses a binary file in the error style and leaves the input as it was', async () => {
    const { page } = app;
    const before = await valueOf(page, 'ta-skel');
    await dropFile(page, 'ta-skel', '图.png', Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 0x0d]));
    await pollFor(async () => (await textOf(page, 'toast')).startsWith('无法读入 图.png'), { what: 'the refusal' });
    assert.deepEqual(await toastOf(page), {
      text: '无法读入 图.png：这不是文本文件（含有二进制内容）',
      error: true,
      hidden: false,
    });
    assert.equal(await valueOf(page, 'ta-skel'), before);
  });

  it('has an 打开… button beside each input', async () => {
    const labels = await app.page.$$eval('.tb-open', (nodes) => nodes.map((n) => [n.id, n.textContent]));
    assert.deepEqual(labels.sort(), [
      ['btn-open-hollow', '打开…'],
      ['btn-open-p1', '打开…'],
      ['btn-open-p2', '打开…'],
      ['btn-open-skel', '打开…'],
    ]);
  });
});
