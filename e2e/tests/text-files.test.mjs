import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, describe, it } from 'node:test';
import { removeHome, startApp } from '../lib/harness.mjs';

const fixtures = join(dirname(fileURLToPath(import.meta.url)), '../../core/tests/textfile/fixtures');
const fixture = (name) => readFileSync(join(fixtures, name));

describe('text files and plain errors through the real bridge', () => {
  let app;
  before(async () => {
    app = await startApp();
  });
  after(async () => {
    await app?.stop();
    if (app) removeHome(app.home);
  });

  for (const [file, text, encoding] of [
    ['gbk.txt', 'simplified.utf8', 'GB18030'],
    ['utf16le_bom.txt', 'simplified.utf8', 'UTF-16'],
    ['utf8_crlf.txt', 'simplified.utf8', 'UTF-8'],
    ['big5.txt', 'traditional.utf8', 'Big5'],
  ]) {
    it(`reads a dropped ${encoding} file as the text it holds`, async () => {
      const answer = await app.invoke('read_dropped_file', {
        name: `第十三章-${file}`,
        bytes: fixture(file).toString('base64'),
      });
      assert.deepEqual(answer, {
        ok: true,
        value: { text: fixture(text).toString('utf8'), encoding, name: `第十三章-${file}` },
      });
    });
  }

  it('refuses a binary file with its name and the reason', async () => {
    const answer = await app.invoke('read_dropped_file', {
      name: '图.png',
      bytes: Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 0x0d]).toString('base64'),
    });
    assert.deepEqual(answer, { ok: false, error: '无法读入 图.png：这不是文本文件（含有二进制内容）' });
  });

  it('names a dead proxy in plain words after the library text', async () => {
    const answer = await app.invoke('http_request', {
      method: 'GET',
      url: 'http://127.0.0.1:9/',
      headers: {},
      body: null,
      proxy: 'http://127.0.0.1:1',
    });
    assert.equal(answer.ok, false);
    assert.match(answer.error, /^网络错误：Failed to connect to 127\.0\.0\.1 port 1/);
    assert.match(answer.error, /\n无法连接代理 127\.0\.0\.1:1：代理没有响应，检查代理设置或停用代理$/);
  });
});
