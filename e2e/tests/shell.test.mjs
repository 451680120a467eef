import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { appBinary, freshHome, pollFor, removeHome, run, startApp } from '../lib/harness.mjs';
import { typeInto, valueOf } from '../lib/ui.mjs';

// The mapped top-level windows of the X server, as xwininfo lists them.
async function topLevelWindows() {
  const { stdout } = await run('xwininfo', ['-root', '-children']);
  return stdout.split('\n').filter((l) => /^\s+0x[0-9a-f]+ /.test(l) && !l.includes('(has no name)')).sort();
}

describe('the desktop shell', () => {
  let app;
  before(async () => {
    app = await startApp();
  });
  after(async () => {
    await app?.stop();
    removeHome(app.home);
  });

  it('opens one 1280 × 860 window, centred, with the product title', async () => {
    const { stdout } = await run('xwininfo', ['-root', '-tree']);
    const line = stdout.split('\n').find((l) => l.includes('"Quillmere小说文本超分辨率"') && l.includes('1280x860'));
    assert.ok(line, `no 1280x860 window titled Quillmere小说文本超分辨率 in:\n${stdout}`);
    // The Xvfb screen is 1920 × 1080 and has no window manager, so centred means +320+110.
    assert.match(line, /1280x860\+320\+110/);
    const inner = await app.page.evaluate(() => [window.innerWidth, window.innerHeight]);
    assert.deepEqual(inner, [1280, 860]);
    assert.equal(await app.page.title(), 'Quillmere小说文本超分辨率');
  });

  it('runs the page under its security policy, which blocks outside fetches', async () => {
    const result = await app.page.evaluate(async () => {
      const meta = document.querySelector('meta[http-equiv="Content-Security-Policy"]');
      window.cspViolations = [];
      document.addEventListener('securitypolicyviolation', (e) => window.cspViolations.push(e.violatedDirective));
      const outcome = await fetch('https://example.com/').then(() => 'fetched', () => 'blocked');
      return { policy: meta?.getAttribute('content'), outcome };
    });
    assert.equal(result.outcome, 'blocked');
    // The violation event may come after the fetch has failed.
    await pollFor(() => app.page.evaluate(() => window.cspViolations.includes('connect-src')), {
      what: 'the connect-src violation',
    });
    assert.match(result.policy, /default-src 'self'/);
    assert.match(result.policy, /script-src 'self'/);
    assert.match(result.policy, /object-src 'none'/);
  });

  it('keeps the page on its own origin', async () => {
    await app.page.evaluate(() => {
      for (const target of ['_self', '_blank']) {
        const link = document.createElement('a');
        link.href = 'https://example.com/elsewhere';
        link.target = target;
        document.body.append(link);
        link.click();
      }
      location.href = 'https://example.com/';
    });
    // The shell reports each navigation it refuses; once the last attempt is refused, none of
    // them can still take the page away.
    await pollFor(() => app.stderr.includes('refused navigation to https://example.com/\n'), {
      what: 'the refusal of the last navigation',
    });
    assert.equal(await app.page.evaluate(() => location.href), 'quillmere://app/index.html');
    assert.equal((await app.browser.pages()).length, 1);
  });

  it('opens no new windows', async () => {
    const before = await topLevelWindows();
    // With a DevTools client attached, a popup is handed to that client and paused, so the
    // page opens its window while the test is detached and reports through the console. The
    // page waits for a result file that the test writes once it has detached.
    const root = join(app.home, 'popup-signal');
    await app.page.evaluate((root) => {
      const go = { root, day: '2026-01-01', name: 'go.txt' };
      const poll = () =>
        window.quillBridge.commands.invoke('read_result', go).then(
          () => {
            // The shell refuses the window: the page gets null, or a window that is closed at
            // once. One that stays open is a window made.
            const opened = window.open('https://example.com/');
            const check = () => {
              if (opened === null || opened.closed) console.error('window.open made no window');
              else setTimeout(check, 50);
            };
            check();
          },
          () => setTimeout(poll, 50),
        );
      poll();
    }, root);
    await app.detach();
    mkdirSync(join(root, '2026-01-01'), { recursive: true });
    writeFileSync(join(root, '2026-01-01', 'go.txt'), 'go');
    await pollFor(() => app.stderr.includes('window.open made no window'), { what: 'the window.open report' });
    await app.attach();
    assert.deepEqual(await topLevelWindows(), before);
    assert.equal(app.page.url(), 'quillmere://app/index.html');
  });

  it('answers known commands and refuses unknown names, letter case included', async () => {
    const known = await app.invoke('results_dir', { root: '' });
    assert.ok(known.ok, JSON.stringify(known));
    assert.equal(typeof known.value, 'string');
    for (const name of ['Results_dir', 'RESULTS_DIR', 'no_such_command']) {
      assert.deepEqual(await app.invoke(name, { root: '' }), { ok: false, error: `command ${name} not found` });
    }
  });

  it('rejects a missing argument with the invalid-args text', async () => {
    assert.deepEqual(await app.invoke('pick_folder', {}), {
      ok: false,
      error: 'invalid args `title` for command `pick_folder`: command pick_folder missing required key title',
    });
    assert.deepEqual(await app.invoke('results_dir', { root: null }), {
      ok: false,
      error: 'invalid args `root` for command `results_dir`: invalid type: null, expected a string',
    });
  });

  it('answers worker-thread commands concurrently, each call with its own answer', async () => {
    const answers = await app.page.evaluate(() =>
      Promise.all(
        Array.from({ length: 20 }, (_, i) =>
          window.quillBridge.commands
            .invoke('read_result', { root: '', day: `bad-${i}`, name: 'x' })
            .catch((e) => e),
        ),
      ),
    );
    answers.forEach((text, i) => assert.ok(text.includes(`bad-${i}（`), text));
  });

  // The last two lose the page on purpose. A fresh document has no marker; the one that was
  // left would still have it.
  const freshAppPage = (what) =>
    pollFor(
      () =>
        app.page.evaluate(
          () => location.href === 'quillmere://app/index.html' && document.readyState === 'complete' &&
            window.e2eMarker === undefined && typeof window.quillBridge === 'object',
        ),
      { timeout: 30000, what },
    );

  it('comes back when its renderer process dies, with the saved settings', async () => {
    const base = 'http://127.0.0.1:9';
    await app.page.click('#tab-settings');
    await typeInto(app.page, 'input-base', base);
    await app.page.click('#btn-save-base');
    const saved = () => app.page.evaluate(() => localStorage.getItem('quillmere.base_url'));
    await pollFor(async () => (await saved()) === base, { what: 'the saved address' });
    // Twice: a renderer started again after dying must get the bridge as well. The second
    // death comes soon after the first, so its reload waits out the shell's interval.
    const seen = [];
    for (const death of [1, 2]) {
      await app.page.evaluate(() => (window.e2eMarker = 1));
      const session = await app.page.createCDPSession();
      // The session goes with the renderer, so the command itself never answers.
      session.send('Page.crash').catch(() => {});
      await pollFor(() => app.stderr.split("the page's renderer ended").length === death + 1, {
        what: `the shell to see death ${death}`,
      });
      seen.push(Date.now());
      // DevTools shows the dead page until the new one is there: attach again until it is.
      await pollFor(
        async () => {
          await app.detach();
          await app.attach();
          return true;
        },
        { timeout: 40000, interval: 500, what: `the page to come back after death ${death}` },
      );
      await freshAppPage(`the page reloaded after death ${death}`);
    }
    // The first reload follows its death at once and the second one at least 10 s after the
    // first, less the moment it took to see the first death.
    const second = Date.now() - seen[0];
    assert.ok(second >= 9000, `the second reload came ${second} ms after the first death`);
    assert.equal(await saved(), base);
    await app.page.click('#tab-settings');
    assert.equal(await valueOf(app.page, 'input-base'), base);
    assert.deepEqual(await app.invoke('results_dir', { root: '/tmp/quillmere-e2e-revived' }), {
      ok: true,
      value: '/tmp/quillmere-e2e-revived',
    });
  });

  it('is loaded again when the main frame is sent to about:blank', async () => {
    await app.page.evaluate(() => (window.e2eMarker = 1));
    const session = await app.page.createCDPSession();
    await session.send('Page.navigate', { url: 'about:blank' });
    await pollFor(() => app.stderr.includes('the page left for about:blank and is loaded again'), {
      what: 'the shell to see the page leave',
    });
    await freshAppPage('the page back home');
    await session.detach().catch(() => {});
  });
});

describe('a native dialog', () => {
  it('opens beside the window, which keeps answering, and ends with the app', async () => {
    const app = await startApp();
    try {
      await app.page.evaluate(() => {
        window.e2eDialog = window.quillBridge.commands.invoke('pick_folder', { title: '　 ' });
      });
      const dialog = await pollFor(async () => {
        const { stdout } = await run('xwininfo', ['-root', '-tree']);
        return stdout.split('\n').find((l) => l.includes('"选择成果文件夹"'));
      }, { what: 'the folder picker with the default title' });
      assert.ok(dialog);
      const answer = await app.invoke('results_dir', { root: '/tmp/quillmere-e2e-dialog' });
      assert.deepEqual(answer, { ok: true, value: '/tmp/quillmere-e2e-dialog' });
      assert.deepEqual(await app.stop(), { code: 0, signal: null });
    } finally {
      await app.stop();
      removeHome(app.home);
    }
  });
});

describe('the page’s storage', () => {
  it('survives a restart, and the app ends with status 0', async () => {
    const home = freshHome('storage');
    try {
      const first = await startApp({ home });
      await first.page.evaluate(() => localStorage.setItem('quil.e2e.probe', '持久'));
      assert.deepEqual(await first.stop(), { code: 0, signal: null });
      const second = await startApp({ home });
      const value = await second.page.evaluate(() => localStorage.getItem('quil.e2e.probe'));
      assert.deepEqual(await second.stop(), { code: 0, signal: null });
      assert.equal(value, '持久');
    } finally {
      removeHome(home);
    }
  });
});

describe('a failed start', () => {
  it('prints the reason and ends with status 101', async () => {
    const home = freshHome('nodisplay');
    try {
      const child = spawn(appBinary, [], { env: { PATH: process.env.PATH, HOME: home } });
      let stderr = '';
      child.stderr.on('data', (d) => (stderr += d));
      const code = await new Promise((r) => child.on('exit', (c) => r(c)));
      assert.equal(code, 101);
      assert.match(stderr, /^Quillmere客户端启动失败: \S/m);
    } finally {
      removeHome(home);
    }
  });
});
