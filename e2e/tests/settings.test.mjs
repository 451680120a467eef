// The settings tab as a new user meets it: everything is clicked and typed through DevTools,
// against the local service and a tinyproxy of the test's own.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import {
  freePort,
  freshHome,
  pollFor,
  removeHome,
  run,
  startApp,
  startService,
} from '../lib/harness.mjs';
import { textOf, valueOf, connect, waitForText } from '../lib/ui.mjs';

const KEY = `qm-e2e${randomBytes(8).toString('hex')}`;
const LABEL = '测试账号';

async function startTinyproxy(folder) {
  mkdirSync(folder, { recursive: true });
  const port = await freePort();
  const log = join(folder, 'tinyproxy.log');
  const config = join(folder, 'tinyproxy.conf');
  writeFileSync(
    config,
    [
      `Port ${port}`,
      'Listen 127.0.0.1',
      'Timeout 60',
      `LogFile "${log}"`,
      'LogLevel Connect',
      'Allow 127.0.0.1',
      '',
    ].join('\n'),
  );
  const child = spawn('tinyproxy', ['-d', '-c', config], { stdio: 'ignore' });
  const exit = new Promise((r) => child.on('exit', r));
  await pollFor(
    () => run('curl', ['-s', '-o', '/dev/null', `http://127.0.0.1:${port}/`]).then(() => true),
    {
      what: 'tinyproxy to listen',
    },
  );
  return {
    port,
    log: () => readFileSync(log, 'utf8'),
    async stop() {
      child.kill('SIGTERM');
      await exit;
    },
  };
}

// The folder picker is a native window: found by its title, cancelled with Escape.
async function cancelFolderPicker() {
  const id = await pollFor(
    async () => {
      const { stdout } = await run('xdotool', ['search', '--name', '^选择成果文件夹$']).catch(
        () => ({ stdout: '' }),
      );
      return stdout.trim().split('\n').filter(Boolean).at(-1);
    },
    { what: 'the folder picker' },
  );
  await run('xdotool', ['windowfocus', '--sync', id]);
  await run('xdotool', ['key', '--clearmodifiers', 'Escape']);
  await pollFor(
    async () => {
      const { stdout } = await run('xwininfo', ['-root', '-tree']);
      return !stdout.includes('"选择成果文件夹"');
    },
    { what: 'the folder picker to close' },
  );
}

describe('the settings tab, as a new user', () => {
  const home = freshHome('settings');
  let service;
  let app;
  let proxy;
  before(async () => {
    service = await startService(['--key', `${KEY}=${LABEL}`, '--balance', '7.5']);
    app = await startApp({ home });
  });
  after(async () => {
    await app?.stop();
    await service?.stop();
    await proxy?.stop();
    removeHome(home);
  });

  it('points the app at the local service and verifies a pasted key', async () => {
    const { page } = app;
    assert.equal(await textOf(page, 'top-key'), '未设置Key');
    await connect(page, service.url, KEY);
    await waitForText(
      page,
      'top-key',
      `${KEY.slice(0, 8)}…（${LABEL}） ｜ 余额 $7.50`,
      { what: 'the account' },
    );
    assert.equal(await valueOf(page, 'input-key'), '');
    assert.equal(await page.$eval('#tab-continue', (n) => n.getAttribute('aria-selected')), 'true');
    assert.equal(await page.$eval('#btn-top-logout', (n) => n.hidden), false);
  });

  it('keeps the key across a restart, recovered from its protected form', async () => {
    const stored = await pollFor(() => app.page.evaluate(() => localStorage.getItem('quil.key')), {
      what: 'the stored key',
    });
    assert.match(stored, /^qmk1:/);
    assert.equal(stored.includes(KEY), false);
    assert.deepEqual(await app.stop(), { code: 0, signal: null });
    app = await startApp({ home });
    await waitForText(
      app.page,
      'top-key',
      `${KEY.slice(0, 8)}…（${LABEL}） ｜ 余额 $7.50`,
      { what: 'the account' },
    );
  });

  it('clears the key from the top bar', async () => {
    const { page } = app;
    await page.click('#btn-top-logout');
    await waitForText(page, 'top-key', '未设置Key');
    assert.equal(await page.evaluate(() => localStorage.getItem('quil.key')), null);
    assert.equal(await page.$eval('#btn-top-logout', (n) => n.hidden), true);
  });

  it('tests and uses an HTTP proxy, then goes back to direct', async () => {
    const { page } = app;
    proxy = await startTinyproxy(join(home, 'proxy'));
    await page.click('#tab-settings');
    await page.type('#input-proxy-host', '127.0.0.1');
    await page.type('#input-proxy-port', String(proxy.port));
    const route = `经代理 127.0.0.1:${proxy.port}`;

    await page.click('#btn-test-proxy');
    const result = await waitForText(
      page,
      'proxy-result',
      /^连接(正常|异常|失败)/,
      { what: 'the proxy test' },
    );
    assert.match(result, new RegExp(`^连接正常：HTTP 200，\\d+ ms（${route}）$`));
    assert.match(
      proxy.log(),
      new RegExp(`Request \\(file descriptor \\d+\\): GET ${service.url}/v1/models`),
    );

    await page.click('#btn-toggle-proxy');
    await waitForText(page, 'top-proxy', route);
    assert.equal(await textOf(page, 'proxy-state'), `当前：${route}`);
    await page.click('#btn-toggle-proxy');
    await waitForText(page, 'top-proxy', '直连');
    assert.equal(await textOf(page, 'btn-toggle-proxy'), '启用');
  });

  it('changes nothing when the folder picker is cancelled', async () => {
    const { page } = app;
    await page.click('#tab-settings');
    const before = await page.evaluate(() => localStorage.getItem('quil.outdir'));
    await page.click('#btn-pick-outdir');
    await cancelFolderPicker();
    // The page has heard the answer when the button's dialog call has come back; a no-op
    // round trip through the bridge orders after it.
    await app.invoke('results_dir', { root: '' });
    assert.equal(await valueOf(page, 'input-outdir'), '');
    assert.equal(await page.evaluate(() => localStorage.getItem('quil.outdir')), before);
    assert.equal(await page.$eval('#toast', (n) => n.hidden || !n.className.includes('err')), true);
  });
});
