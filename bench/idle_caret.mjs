// CPU of the idle window by what has the keyboard focus: nothing, an empty 第N-1章 (#ta-p2) with
// its caret blinking, and the same input holding a whole book (about 778,000 characters, 2 MB of
// UTF-8) with the caret at its end and at its start. Each case a fresh app, the cases in turn
// round by round; per run the CPU time of every thread of the process tree over 8 s, from 3 s
// after the input was filled, and the busiest threads of that run.
//   node bench/idle_caret.mjs [rounds]   (its own Xvfb; QUILLMERE_BUILD_DIR selects the build)
import { readdirSync, readFileSync } from 'node:fs';
import { loadavg } from 'node:os';
import { book } from './book.mjs';
import { processTree, removeHome, startApp, startXvfb } from '../e2e/lib/harness.mjs';

const rounds = Number(process.argv[2] ?? 3);
const settleMs = 3000;
const sampleMs = 8000;
const CASES = ['nothing focused', 'empty input', 'book, caret at the end', 'book, caret at the start'];
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// CPU nanoseconds so far of every thread of the tree, by process/thread, with a readable name.
function threadTimes(root) {
  const times = new Map();
  for (const pid of processTree(root)) {
    let tids = [];
    try {
      tids = readdirSync(`/proc/${pid}/task`);
    } catch {
      continue; // ended meanwhile
    }
    const kind = pid === root ? 'browser' : 'child';
    for (const tid of tids) {
      try {
        const ns = Number(readFileSync(`/proc/${pid}/task/${tid}/schedstat`, 'utf8').split(' ')[0]);
        const name = readFileSync(`/proc/${pid}/task/${tid}/comm`, 'utf8').trim();
        times.set(`${pid}/${tid}`, { ns, name: `${kind}:${name}` });
      } catch {
        // ended meanwhile
      }
    }
  }
  return times;
}

async function measure(which, text) {
  const app = await startApp();
  try {
    const { page } = app;
    if (which === 'nothing focused') {
      await page.evaluate(() => document.activeElement?.blur());
    } else {
      await page.focus('#ta-p2');
      await page.evaluate(
        (value, atStart) => {
          const node = document.getElementById('ta-p2');
          node.value = value;
          const at = atStart ? 0 : value.length;
          node.setSelectionRange(at, at);
          node.dispatchEvent(new Event('input', { bubbles: true }));
        },
        which === 'empty input' ? '' : text,
        which.endsWith('start'),
      );
    }
    await app.detach();
    await sleep(settleMs);
    const before = threadTimes(app.child.pid);
    const t0 = performance.now();
    await sleep(sampleMs);
    const after = threadTimes(app.child.pid);
    const seconds = (performance.now() - t0) / 1000;
    const byThread = {};
    let total = 0;
    for (const [key, { ns, name }] of after) {
      const ms = (ns - (before.get(key)?.ns ?? 0)) / 1e6 / seconds;
      total += ms;
      byThread[name] = (byThread[name] ?? 0) + ms;
    }
    return { total, byThread };
  } finally {
    await app.stop();
    removeHome(app.home);
  }
}

const spread = (values) => {
  const s = [...values].sort((a, b) => a - b);
  return `${s[0].toFixed(1)} / ${s[Math.floor(s.length / 2)].toFixed(1)} / ${s[s.length - 1].toFixed(1)}`;
};

console.log(`load average at the start: ${loadavg().map((x) => x.toFixed(2)).join(' ')}`);
const { xvfb, display } = await startXvfb();
process.env.DISPLAY = display;
const text = book(778_066);
const runs = Object.fromEntries(CASES.map((c) => [c, []]));
try {
  for (let r = 0; r < rounds; r++) {
    for (const which of r % 2 === 0 ? CASES : [...CASES].reverse()) {
      const run = await measure(which, text);
      runs[which].push(run.total);
      const busiest = Object.entries(run.byThread)
        .sort((a, b) => b[1] - a[1])
        .slice(0, 4)
        .map(([name, ms]) => `${name} ${ms.toFixed(1)}`)
        .join(', ');
      console.log(`  round ${r + 1}, ${which}: ${run.total.toFixed(1)} CPU-ms/s (${busiest})`);
    }
  }
} finally {
  xvfb.kill();
}
for (const which of CASES) {
  console.log(`${which.padEnd(26)} CPU-ms per s (min / median / max): ${spread(runs[which])}`);
}
console.log(`load average at the end: ${loadavg().map((x) => x.toFixed(2)).join(' ')}`);
