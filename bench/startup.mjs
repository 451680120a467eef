// Start-up, memory and idle CPU of the app against the bare window (bench/bare_window), run
// alternately under one Xvfb, each run with a fresh home, one warm-up round and then --rounds
// measured rounds. Per run:
//   ready   process start → the page has loaded (load event ended) and window.quillBridge is there
//   drawn   process start → the first screen's element named "first-screen" was drawn
//   pss     PSS summed over the process tree, 3 s after the load (uss: its private part;
//           pssLate: PSS again after the idle time, when Chromium has given back what it frees)
//   cpu     CPU time of the process tree over the 10 s after that
// Both times are read from the page's own clock (performance.timeOrigin), and the probe attaches
// to the DevTools port only 2.5 s after the start, so it neither enters the times nor competes
// with the start it measures. Prints every round and min/median/max of each
// figure and of the per-round ratios app / bare window.
// --threads also prints where the idle CPU went: the median per process kind and thread name.
//   node bench/startup.mjs [--rounds N] [--build folder] [--json file] [--threads]
import { spawn } from 'node:child_process';
import { readdirSync, readFileSync, writeFileSync, existsSync } from 'node:fs';
import { loadavg, cpus } from 'node:os';
import { join } from 'node:path';
import { parseArgs } from 'node:util';
import { createRequire } from 'node:module';
import {
  appEnv,
  freePort,
  freshHome,
  pollFor,
  processTree,
  removeHome,
  repo,
  run,
  startXvfb,
} from '../e2e/lib/harness.mjs';

const require = createRequire(join(repo, 'page', 'package.json'));
const puppeteer = require('puppeteer-core');

const { values: opts } = parseArgs({
  options: {
    rounds: { type: 'string', default: '9' },
    build: { type: 'string', default: join(repo, 'build') },
    json: { type: 'string' },
    threads: { type: 'boolean', default: false },
  },
});
const rounds = Number(opts.rounds);
const settleMs = 3000;
const idleMs = 10000;
const runTimeoutMs = 60000;
const attachAfterMs = 2500;

const programs = {
  app: { binary: join(opts.build, 'quillmere'), origin: 'quillmere://app/' },
  bare: { binary: join(opts.build, 'bench', 'bare_window', 'bare_window'), origin: 'bare://page/' },
};

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const now = () => performance.timeOrigin + performance.now();

// PSS and the private part of it (USS) summed over the processes, in KiB. PSS also carries a
// share of the libraries, which shrinks while other programs map the same ones; USS does not.
function memoryKiB(pids) {
  const total = { pss: 0, uss: 0 };
  for (const pid of pids) {
    try {
      const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
      const field = (name) => Number(rollup.match(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm'))?.[1] ?? 0);
      total.pss += field('Pss');
      total.uss += field('Private_Clean') + field('Private_Dirty');
    } catch {
      // gone meanwhile
    }
  }
  return total;
}

// The kind of a Chromium process ("browser" for the program itself) from its command line.
function processKind(pid) {
  try {
    const args = readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0');
    return args.find((a) => a.startsWith('--type='))?.slice(7) ?? 'browser';
  } catch {
    return 'gone';
  }
}

// Nanoseconds on a CPU per thread (schedstat), keyed by pid/tid, with "kind:thread name".
function cpuNs(pids) {
  const times = new Map();
  for (const pid of pids) {
    let tids = [];
    try {
      tids = readdirSync(`/proc/${pid}/task`);
    } catch {
      continue;
    }
    const kind = processKind(pid);
    for (const tid of tids) {
      try {
        const task = `/proc/${pid}/task/${tid}`;
        const ns = Number(readFileSync(`${task}/schedstat`, 'utf8').split(' ')[0]);
        times.set(`${pid}/${tid}`, { ns, name: `${kind}:${readFileSync(`${task}/comm`, 'utf8').trim()}` });
      } catch {
        // gone meanwhile
      }
    }
  }
  return times;
}

function stopTree(child, pids) {
  return new Promise((resolve) => {
    if (child.exitCode !== null || child.signalCode !== null) return resolve();
    const timer = setTimeout(() => {
      for (const pid of pids) {
        try {
          process.kill(pid, 'SIGKILL');
        } catch {
          // already gone
        }
      }
    }, 10000);
    child.once('exit', () => {
      clearTimeout(timer);
      resolve();
    });
    child.kill('SIGTERM');
  });
}

// What the probe reads in the page: absolute times of the load's end and of the first drawing of
// the element named "first-screen" (element timing: the frame that showed it, not the script
// that built it). Null while either is still to come or the bridge is missing.
function pageTimes() {
  return new Promise((resolve) => {
    const nav = performance.getEntriesByType('navigation')[0];
    if (!nav || nav.loadEventEnd === 0 || typeof window.quillBridge?.commands?.invoke !== 'function') {
      resolve(null);
      return;
    }
    const observer = new PerformanceObserver((list) => {
      const entry = list.getEntries().find((e) => e.identifier === 'first-screen');
      if (!entry) return;
      observer.disconnect();
      resolve({ loaded: performance.timeOrigin + nav.loadEventEnd, drawn: performance.timeOrigin + entry.renderTime });
    });
    observer.observe({ type: 'element', buffered: true });
    setTimeout(() => {
      observer.disconnect();
      resolve(null);
    }, 20);
  });
}

async function measure(kind, display) {
  const { binary, origin } = programs[kind];
  const home = freshHome(`bench-${kind}`);
  const port = await freePort();
  const env = appEnv(home, port, { DISPLAY: display });
  const started = now();
  const child = spawn(binary, [], { env, cwd: home, stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (d) => (stderr += d));
  let browser;
  try {
    // The probe stays off the DevTools port during the start it measures: its requests are
    // served by the browser process, which the app's page also waits on (local storage, the
    // bridge) and the bare window's does not, so polling early slowed the app's start alone.
    // The times come from the page's own clock, so attaching late does not change them.
    await sleep(Math.max(0, started + attachAfterMs - now()));
    const deadline = { timeout: runTimeoutMs, interval: 20 };
    browser = await pollFor(
      () => puppeteer.connect({ browserURL: `http://127.0.0.1:${port}`, defaultViewport: null }),
      { ...deadline, what: `${kind}: the DevTools endpoint` },
    );
    const page = await pollFor(
      async () => (await browser.pages()).find((p) => p.url().startsWith(origin)),
      { ...deadline, what: `${kind}: its page` },
    );
    const times = await pollFor(() => page.evaluate(pageTimes), {
      ...deadline,
      what: `${kind}: the page loaded with its bridge and its first screen drawn`,
    });
    await browser.disconnect();
    browser = undefined;

    await sleep(Math.max(0, times.loaded + settleMs - now()));
    const tree = processTree(child.pid);
    const memory = memoryKiB(tree);
    const before = cpuNs(tree);
    await sleep(idleMs);
    const treeAfter = processTree(child.pid);
    const after = cpuNs(treeAfter);
    const settled = memoryKiB(treeAfter);
    let busyNs = 0;
    const threads = {};
    for (const [key, { ns, name }] of after) {
      const spent = ns - (before.get(key)?.ns ?? 0);
      busyNs += spent;
      threads[name] = (threads[name] ?? 0) + spent / 1e6;
    }
    return {
      ready: times.loaded - started,
      drawn: times.drawn - started,
      pss: memory.pss / 1024,
      uss: memory.uss / 1024,
      pssLate: settled.pss / 1024,
      cpu: busyNs / 1e6,
      threads,
      processes: tree.length,
    };
  } catch (error) {
    error.message += `\n${kind} stderr:\n${stderr}`;
    throw error;
  } finally {
    if (browser) await browser.disconnect().catch(() => {});
    await stopTree(child, processTree(child.pid));
    removeHome(home);
  }
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};
const stats = (xs) => ({ min: Math.min(...xs), median: median(xs), max: Math.max(...xs) });

const figures = [
  ['ready', 'ms', 'start → loaded with bridge'],
  ['drawn', 'ms', 'start → first screen drawn'],
  ['pss', 'MiB', 'PSS of the process tree'],
  ['uss', 'MiB', 'USS of the process tree'],
  ['pssLate', 'MiB', 'PSS 10 s later'],
  ['cpu', 'ms', 'CPU time over 10 s idle'],
];

for (const [kind, { binary }] of Object.entries(programs)) {
  if (!existsSync(binary)) {
    if (kind === 'bare') await run('cmake', ['--build', opts.build, '--target', 'bare_window']);
    else throw new Error(`no app binary at ${binary}; build first`);
  }
}

const { xvfb, display } = await startXvfb();
const stopXvfb = () => xvfb.kill('SIGTERM');
process.on('SIGINT', () => {
  stopXvfb();
  process.exit(130);
});
process.on('SIGTERM', () => {
  stopXvfb();
  process.exit(143);
});

const load = () => loadavg().map((x) => x.toFixed(1)).join(' ');
console.log(`machine: ${cpus().length} CPUs, load average ${load()} at the start`);
const results = [];
try {
  for (let round = 0; round <= rounds; round += 1) {
    // The order alternates, so drift in the machine's load falls on both alike.
    const order = round % 2 ? ['bare', 'app'] : ['app', 'bare'];
    const row = {};
    for (const kind of order) row[kind] = await measure(kind, display);
    const label = round === 0 ? 'warm-up' : `round ${round}`;
    console.log(
      `${label.padEnd(9)} ` +
        figures
          .map(([key, unit]) => `${key} ${row.app[key].toFixed(0)}/${row.bare[key].toFixed(0)} ${unit} (${(row.app[key] / row.bare[key]).toFixed(2)})`)
          .join('  '),
    );
    if (round > 0) results.push(row);
  }
} finally {
  stopXvfb();
}

console.log(`load average ${load()} at the end; figures are app / bare window, ratio in brackets\n`);
const summary = {};
console.log('figure'.padEnd(34) + 'app min/median/max'.padEnd(24) + 'bare min/median/max'.padEnd(24) + 'ratio min/median/max');
const fmt = (s, digits) => `${s.min.toFixed(digits)} / ${s.median.toFixed(digits)} / ${s.max.toFixed(digits)}`;
for (const [key, unit, title] of figures) {
  const app = stats(results.map((r) => r.app[key]));
  const bare = stats(results.map((r) => r.bare[key]));
  const ratio = stats(results.map((r) => r.app[key] / r.bare[key]));
  summary[key] = { unit, app, bare, ratio };
  console.log(`${`${title} (${unit})`.padEnd(34)}${fmt(app, 0).padEnd(24)}${fmt(bare, 0).padEnd(24)}${fmt(ratio, 2)}`);
}
if (opts.threads) {
  console.log('\nidle CPU by process kind and thread (ms, median over the rounds; 0 where a run had none)');
  const names = new Set(results.flatMap((r) => [...Object.keys(r.app.threads), ...Object.keys(r.bare.threads)]));
  const rows = [...names].map((name) => {
    const of = (kind) => median(results.map((r) => r[kind].threads[name] ?? 0));
    return { name, app: of('app'), bare: of('bare') };
  });
  rows.sort((a, b) => Math.max(b.app, b.bare) - Math.max(a.app, a.bare));
  for (const { name, app, bare } of rows.filter((r) => Math.max(r.app, r.bare) >= 0.05)) {
    console.log(`${name.padEnd(40)}${app.toFixed(2).padStart(8)}${bare.toFixed(2).padStart(8)}`);
  }
}
if (opts.json) writeFileSync(opts.json, JSON.stringify({ rounds: results, summary }, null, 2));
