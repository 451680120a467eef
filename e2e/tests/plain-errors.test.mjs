import assert from 'node:assert/strict';
import { chmodSync, mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { freshHome, pollFor, removeHome, startApp } from '../lib/harness.mjs';
import { typeInto } from '../lib/ui.mjs';

const toastOf = (page) =>
  page.$eval('#toast', (n) => ({
    text: n.firstChild?.textContent ?? '',
    details: n.querySelector('.details')?.textContent ?? null,
    error: n.classList.contains('err'),
  }));

describe('failures the writer can read', () => {
  let app;
  before(async () => {
    const home = freshHome('plain-errors');
    // A system whose opener finds no program for anything, as xdg-open reports it.
    const bin = join(home, 'bin');
    mkdirSync(bin);
    writeFileSync(join(bin, 'xdg-open'), '#!/bin/sh\nexit 3\n');
    chmodSync(join(bin, 'xdg-open'), 0o755);
    app = await startApp({ home, env: { PATH: `${bin}:${process.env.PATH}` } });
  });
  after(async () => {
    await app?.stop();
    if (app) removeHome(app.home);
  });

  it('names a dead proxy in plain words, the library text beneath', async () => {
    const { page } = app;
    await page.click('#tab-settings');
    await typeInto(page, 'input-proxy-host', '127.0.0.1');
    await typeInto(page, 'input-proxy-port', '1');
    await page.click('#btn-test-proxy');
    const line = await pollFor(
      () =>
        page.$eval('#proxy-result', (n) => {
          const details = n.querySelector('.details');
          return details && { text: n.firstChild.textContent, details: details.textContent };
        }),
      { what: 'the failed proxy test' },
    );
    assert.equal(line.text, '连接失败：无法连接代理 127.0.0.1:1：代理没有响应，检查代理设置或停用代理');
    assert.match(line.details, /^网络错误：Failed to connect to 127\.0\.0\.1 port 1/);
  });

  it('reports a folder the system had no program to open instead of claiming it opened', async () => {
    const { page } = app;
    await page.click('#btn-open-outdir');
    const toast = await pollFor(async () => {
      const shown = await toastOf(page);
      return shown.text.startsWith('打开目录失败') && shown;
    }, { what: 'the opener failure' });
    assert.deepEqual(toast, {
      text: '打开目录失败：打开资源管理器失败：系统缺少打开它所需的程序（xdg-open 退出码 3）',
      details: null,
      error: true,
    });
  });

  it('reports a link the system could not open, with the address to visit', async () => {
    const { page } = app;
    const href = await page.$eval('#link-terms', (n) => n.getAttribute('href'));
    await page.click('#link-terms');
    const toast = await pollFor(async () => {
      const shown = await toastOf(page);
      return shown.text.startsWith('无法打开浏览器') && shown;
    }, { what: 'the opener failure' });
    assert.deepEqual(toast, {
      text: `无法打开浏览器，请手动访问 ${href}`,
      details: '打开浏览器失败：系统缺少打开它所需的程序（xdg-open 退出码 3）',
      error: true,
    });
  });
});
