import assert from 'node:assert/strict';
import { chmodSync, copyFileSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { appBinary, attachPage, pollFor, removeHome, run, startApp, startService } from '../lib/harness.mjs';

// The client as a user installed it: a copy of the built app alone in a folder, with a mode of
// its own, so an update may replace it and the test can tell whether the mode was kept.
const MODE = 0o751;
const RUNNING_VERSION = '4.0.14';

// What the update may have left beside the executable (the results folder "output" belongs
// there: the app keeps its results beside itself by default).
const strayFiles = (dir) => readdirSync(dir).filter((f) => f !== 'quillmere' && f !== 'output');

// Gone, or a zombie: the restarted client is nobody's child here, so nobody may reap it.
function ended(pid) {
  try {
    return readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].startsWith('Z');
  } catch {
    return true;
  }
}

function installCopy(root, name) {
  const dir = join(root, name);
  mkdirSync(dir);
  const exe = join(dir, 'quillmere');
  copyFileSync(appBinary, exe);
  chmodSync(exe, MODE);
  return { dir, exe };
}

describe('self-update from the releases folder of the local service', () => {
  let root;
  let releases;
  let service;
  let key;
  const apps = [];

  // Publishes `version` whose download is the file `name`, with the given signature file.
  function publish(version, name, signatureFile) {
    const signature = readFileSync(signatureFile).toString('base64');
    writeFileSync(
      join(releases, 'latest.json'),
      JSON.stringify({
        version,
        notes: '修复若干问题',
        pub_date: '2026-03-07T09:30:15Z',
        platforms: { 'linux-x86_64': { url: `{{origin}}/client/${name}`, signature } },
      }),
    );
  }

  // Signed as the release script signs the version, which the client holds the manifest to.
  async function sign(file, version = '4.0.15') {
    const comment = `quillmere ${version} linux-x86_64`;
    await run('minisign', ['-S', '-s', key.secret, '-m', file, '-x', `${file}.minisig`, '-t', comment]);
    return `${file}.minisig`;
  }

  async function start(exe, extra = {}) {
    const app = await startApp({
      binary: exe,
      env: {
        QUILLMERE_TEST_UPDATE_ENDPOINT: `${service.url}/client/latest.json`,
        QUILLMERE_TEST_UPDATE_PUBLIC_KEY: key.public,
      },
      ...extra,
    });
    apps.push(app);
    await app.page.click('#tab-settings');
    return app;
  }

  // Every text the note line shows, in order, recorded in the test as it happens.
  async function recordNotes(page) {
    const notes = [];
    await page.exposeFunction('recordUpdateNote', (text) => notes.push(text));
    await page.evaluate(() => {
      const note = document.getElementById('update-note');
      new window.MutationObserver(() => window.recordUpdateNote(note.textContent)).observe(note, {
        childList: true,
        characterData: true,
        subtree: true,
      });
    });
    return notes;
  }

  const noteText = (page) => page.$eval('#update-note', (n) => n.textContent);
  const button = (page) =>
    page.$eval('#btn-check-update', (b) => ({ text: b.textContent, disabled: b.disabled }));

  before(async () => {
    root = mkdtempSync(join(tmpdir(), 'quillmere-e2e-update-'));
    releases = join(root, 'releases');
    mkdirSync(releases);
    const secret = join(root, 'release.key');
    const pub = join(root, 'release.pub');
    await run('minisign', ['-G', '-W', '-p', pub, '-s', secret]);
    key = { secret, public: readFileSync(pub).toString('base64') };
    service = await startService(['--releases', releases]);
  });

  after(async () => {
    for (const app of apps) {
      await app.stop();
      removeHome(app.home);
    }
    await service?.stop();
    rmSync(root, { recursive: true, force: true });
  });

  it('says the running version is the latest when nothing newer is published', async () => {
    const installed = installCopy(root, 'latest');
    writeFileSync(join(releases, 'same'), 'same version');
    publish(RUNNING_VERSION, 'same', await sign(join(releases, 'same'), RUNNING_VERSION));
    const app = await start(installed.exe);
    assert.deepEqual(await button(app.page), { text: '检查更新', disabled: false });
    assert.equal(await noteText(app.page), '', 'no check at start-up');
    await app.page.click('#btn-check-update');
    await pollFor(async () => (await noteText(app.page)) === `已是最新版本（${RUNNING_VERSION}）。`, {
      what: 'the up-to-date note',
    });
    assert.deepEqual(await button(app.page), { text: '检查更新', disabled: false });
  });

  it('refuses a download whose signature does not verify and replaces nothing', async () => {
    const installed = installCopy(root, 'bad-signature');
    writeFileSync(join(releases, 'tampered'), '#!/bin/sh\necho tampered\n');
    writeFileSync(join(releases, 'signed'), '#!/bin/sh\necho signed\n');
    publish('4.0.15', 'tampered', await sign(join(releases, 'signed')));
    const app = await start(installed.exe);
    await app.page.click('#btn-check-update');
    await pollFor(async () => (await noteText(app.page)).startsWith('检查更新失败：'), { what: 'the failure note' });
    assert.equal(await noteText(app.page), '检查更新失败：签名无效：下载的文件与签名不符');
    assert.deepEqual(await button(app.page), { text: '检查更新', disabled: false });
    assert.ok(readFileSync(installed.exe).equals(readFileSync(appBinary)), 'the executable is unchanged');
    assert.deepEqual(strayFiles(installed.dir), [], 'no temporary file is left');
  });

  it('refuses to update a client whose folder is read-only, telling the user what to do', async () => {
    const installed = installCopy(root, 'read-only');
    writeFileSync(join(releases, 'next'), '#!/bin/sh\necho next\n');
    publish('4.0.15', 'next', await sign(join(releases, 'next')));
    // The folder is mounted read-only for the app alone, as a package manager's is for a user.
    const mountReadOnly = `mount --bind "$0" "$0" && mount -o remount,ro,bind "$0" && exec "$0/quillmere"`;
    const app = await start(installed.exe, { wrap: ['unshare', '-m', 'sh', '-c', mountReadOnly, installed.dir] });
    await app.page.click('#btn-check-update');
    await pollFor(async () => (await noteText(app.page)).startsWith('检查更新失败：'), { what: 'the refusal' });
    assert.equal(
      await noteText(app.page),
      `检查更新失败：无法自动更新：客户端所在的文件夹（${installed.dir}）不可写入。` +
        '若客户端由软件包管理器安装，请通过软件包管理器更新。',
    );
    assert.ok(readFileSync(installed.exe).equals(readFileSync(appBinary)), 'the executable is unchanged');
    assert.deepEqual(strayFiles(installed.dir), []);
  });

  it('downloads, verifies and installs a newer version, then restarts into it with the settings kept', async () => {
    const installed = installCopy(root, 'update');
    // The "new version" marks that it ran, then becomes a real client, so the restart can be
    // seen both ways: the marker, and a page that still has the user's settings.
    const real = installCopy(root, 'real');
    const marker = join(root, 'relaunched.pid');
    const standIn = `#!/bin/sh\necho $$ > '${marker}'\nexec '${real.exe}' "$@"\n`;
    writeFileSync(join(releases, 'quillmere-4.0.15'), standIn);
    publish('4.0.15', 'quillmere-4.0.15', await sign(join(releases, 'quillmere-4.0.15')));

    const app = await start(installed.exe);
    await app.page.evaluate(() => localStorage.setItem('quil.e2e.kept', 'still here'));
    const notes = await recordNotes(app.page);
    await app.page.click('#btn-check-update');

    const exit = await app.exit;
    assert.deepEqual(exit, { code: 0, signal: null }, `the old client ends normally\n${app.stderr}`);
    assert.deepEqual(
      notes.filter((n, i) => n !== notes[i - 1]).map((n) => n.replace(/\d+/g, 'N')),
      ['发现新版本 N.N.N：修复若干问题', '正在下载 N KB…', '下载完成，正在安装…', '安装完成，正在重启…'],
    );
    assert.equal(readFileSync(installed.exe, 'utf8'), standIn, 'the executable holds the download');
    assert.equal(statSync(installed.exe).mode & 0o7777, MODE, 'its mode is kept');
    assert.deepEqual(strayFiles(installed.dir), []);

    const pid = Number(await pollFor(() => readFileSync(marker, 'utf8').trim(), { what: 'the new version to run' }));
    try {
      const { browser, page } = await attachPage(app.port);
      assert.equal(await page.evaluate(() => localStorage.getItem('quil.e2e.kept')), 'still here');
      await browser.disconnect();
    } finally {
      process.kill(pid, 'SIGTERM');
      await pollFor(() => ended(pid), { what: 'the restarted client to end' });
    }
  });
});
