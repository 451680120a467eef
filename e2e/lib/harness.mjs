// End-to-end helpers: start the real app under the suite's Xvfb with a fresh home and Qt
// WebEngine's DevTools port on loopback, attach puppeteer-core, and always stop what started.
import { spawn, execFile } from 'node:child_process';
import { createRequire } from 'node:module';
import { mkdtempSync, readdirSync, readFileSync, rmSync, existsSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { promisify } from 'node:util';

const require = createRequire(new URL('../../page/package.json', import.meta.url));
const puppeteer = require('puppeteer-core');

export const repo = resolve(new URL('../..', import.meta.url).pathname);
// Absolute, because the app runs with its fresh home as working directory.
export const buildDir = resolve(process.env.QUILLMERE_BUILD_DIR || join(repo, 'build'));
export const appBinary = join(buildDir, 'quillmere');
// The same variable as the C++ suites read; by default the service of the build.
export const serviceBinary =
  process.env.QUILLMERE_SERVICE_EXE || join(buildDir, 'service', 'quillmere-service');
export const run = promisify(execFile);

// Re-checks `condition` until it returns a truthy value; the error keeps the caller's stack.
export async function pollFor(condition, { timeout = 15000, interval = 50, what = 'condition' } = {}) {
  const trace = new Error(`timed out after ${timeout} ms waiting for ${what}`);
  const deadline = Date.now() + timeout;
  let last;
  for (;;) {
    try {
      const value = await condition();
      if (value) return value;
    } catch (error) {
      last = error;
    }
    if (Date.now() > deadline) {
      if (last) trace.message += ` (last error: ${last.message})`;
      throw trace;
    }
    await new Promise((r) => setTimeout(r, interval));
  }
}

// Starts an Xvfb server of 1920 × 1080 on a free display; resolves with it and its DISPLAY value.
export function startXvfb() {
  return new Promise((resolve, reject) => {
    // -displayfd picks a free display number and writes it to fd 3.
    const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1920x1080x24', '-nolisten', 'tcp'], {
      stdio: ['ignore', 'ignore', 'pipe', 'pipe'],
    });
    let out = '';
    xvfb.stdio[3].on('data', (d) => {
      out += d;
      if (out.includes('\n')) resolve({ xvfb, display: `:${out.trim()}` });
    });
    xvfb.on('exit', (code) => reject(new Error(`Xvfb exited with ${code}`)));
  });
}

export function freePort() {
  return new Promise((resolvePort, reject) => {
    const server = createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolvePort(port));
    });
  });
}

export function freshHome(label = 'home') {
  return mkdtempSync(join(tmpdir(), `quillmere-e2e-${label}-`));
}

// The environment of an app run: nothing of the developer's session leaks in.
export function appEnv(home, port, extra = {}) {
  const env = {
    PATH: process.env.PATH,
    DISPLAY: process.env.DISPLAY,
    HOME: home,
    XDG_DATA_HOME: join(home, 'data'),
    XDG_CONFIG_HOME: join(home, 'config'),
    XDG_CACHE_HOME: join(home, 'cache'),
    XDG_RUNTIME_DIR: undefined,
    LANG: 'C.UTF-8',
    QTWEBENGINE_CHROMIUM_FLAGS: '--disable-gpu',
    QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}`,
    ...extra,
  };
  if (process.getuid?.() === 0) env.QTWEBENGINE_DISABLE_SANDBOX = '1';
  for (const key of Object.keys(env)) if (env[key] === undefined) delete env[key];
  return env;
}

// Connects to the app whose DevTools listen on `port` and waits for its page to load; also for
// an app this suite did not start itself (one that an update restarted).
export async function attachPage(port) {
  const browser = await pollFor(
    () => puppeteer.connect({
        browserURL: `http://127.0.0.1:${port}`,
        defaultViewport: null,
        protocolTimeout: 30000,
      }),
    { timeout: 30000, interval: 200, what: 'the DevTools endpoint' },
  );
  const page = await pollFor(async () => {
    const pages = await browser.pages();
    return pages.find((p) => p.url().startsWith('quillmere://app/'));
  }, { what: 'the app page' });
  await pollFor(() => page.evaluate(() => document.readyState === 'complete'), {
    what: 'the page to load',
  });
  return { browser, page };
}

export class App {
  constructor(child, port, home) {
    this.child = child;
    this.port = port;
    this.home = home;
    this.stderr = '';
    this.exit = new Promise((resolveExit) =>
      child.on('exit', (code, signal) => resolveExit({ code, signal })),
    );
    child.stderr.on('data', (d) => (this.stderr += d));
    child.stdout.on('data', () => {});
  }

  // Waits for the page to finish loading and its bridge to be there.
  async attach() {
    ({ browser: this.browser, page: this.page } = await attachPage(this.port));
    return this.page;
  }

  async detach() {
    await this.browser?.disconnect();
    this.browser = undefined;
    this.page = undefined;
  }

  invoke(name, args) {
    return this.page.evaluate(
      (n, a) =>
        window.quillBridge.commands.invoke(n, a).then(
          (value) => ({ ok: true, value }),
          (error) => ({ ok: false, error }),
        ),
      name,
      args,
    );
  }

  // Ends the app the way a user's session would (SIGTERM), killing it if it does not go.
  async stop() {
    if (this.browser) await this.browser.disconnect().catch(() => {});
    if (this.child.exitCode === null && this.child.signalCode === null) {
      this.child.kill('SIGTERM');
      const timer = setTimeout(() => this.child.kill('SIGKILL'), 15000);
      const result = await this.exit;
      clearTimeout(timer);
      return result;
    }
    return this.exit;
  }
}

// `binary` runs another copy of the app (an installed one); `wrap` is a command line that
// starts it (the binary's path is appended), for runs under another setting of the system.
export async function startApp({ home = freshHome(), env = {}, binary = appBinary, wrap = [] } = {}) {
  if (!existsSync(binary)) throw new Error(`no app binary at ${binary}; build first`);
  const port = await freePort();
  const [command, ...args] = [...wrap, binary];
  const child = spawn(command, args, { env: appEnv(home, port, env), cwd: home });
  const app = new App(child, port, home);
  try {
    await app.attach();
  } catch (error) {
    await app.stop();
    error.message += `\napp stderr:\n${app.stderr}`;
    throw error;
  }
  return app;
}

// Every process whose parent chain leads to `root`, `root` included.
export function processTree(root) {
  const parents = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      parents.set(Number(name), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch {
      // gone between the listing and the read
    }
  }
  const tree = [root];
  for (let i = 0; i < tree.length; i += 1) {
    for (const [pid, parent] of parents) if (parent === tree[i]) tree.push(pid);
  }
  return tree;
}

export function removeHome(home) {
  rmSync(home, { recursive: true, force: true });
}

// Starts the local service on a free loopback port; resolves once it listens.
export async function startService(args = []) {
  if (!existsSync(serviceBinary)) throw new Error(`no service binary at ${serviceBinary}; build first`);
  const child = spawn(serviceBinary, ['--port', '0', ...args], { stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '';
  let err = '';
  child.stderr.on('data', (d) => (err += d));
  const port = await new Promise((resolvePort, reject) => {
    child.stdout.on('data', (d) => {
      out += d;
      const m = out.match(/listening on http:\/\/127\.0\.0\.1:(\d+)/);
      if (m) resolvePort(Number(m[1]));
    });
    child.on('exit', (code) => reject(new Error(`service exited with ${code}: ${err}`)));
  });
  const exit = new Promise((r) => child.on('exit', r));
  return {
    port,
    url: `http://127.0.0.1:${port}`,
    async stop() {
      child.kill('SIGTERM');
      await exit;
    },
  };
}
