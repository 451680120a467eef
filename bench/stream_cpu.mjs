// CPU of a streaming run in the real app, by how the window is composited: as the app chooses
// (Qt Quick's software backend where OpenGL is a software rasterizer, as under Xvfb) against
// Qt Quick's OpenGL compositing (QT_QUICK_BACKEND=rhi, how every window was drawn before),
// alternately, each round a fresh app. Per run: CPU seconds of the whole process tree per second
// while the local service streams deltas 15 ms apart, and the same with the window idle and the
// caret blinking in a focused input. Prints every round, min/median/max of each figure and of the
// per-round ratios, and the load average.
//   node bench/stream_cpu.mjs [rounds]   (its own Xvfb; QUILLMERE_BUILD_DIR selects the build)
import { readFileSync } from 'node:fs';
import { loadavg } from 'node:os';
import { pollFor, processTree, removeHome, startApp, startService, startXvfb } from '../e2e/lib/harness.mjs';
import { connect, pasteInto } from '../e2e/lib/ui.mjs';

const KEY = 'qm-bench-cpu';
const rounds = Number(process.argv[2] ?? 5);
const sampleMs = 6000;
const ticks = 100; // clock ticks per second of /proc/<pid>/stat

// User and system CPU seconds of the tree so far.
function cpuSeconds(root) {
  let total = 0;
  for (const pid of processTree(root)) {
    try {
      const fields = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
      total += (Number(fields[11]) + Number(fields[12])) / ticks;
    } catch {
      // ended meanwhile
    }
  }
  return total;
}

async function perSecond(pid) {
  const start = cpuSeconds(pid);
  const t0 = performance.now();
  await new Promise((r) => setTimeout(r, sampleMs));
  return (cpuSeconds(pid) - start) / ((performance.now() - t0) / 1000);
}

function skeleton() {
  const lines = ['# 第一章 测试'];
  for (let i = 0; i < 400; i++) lines.push('他推开门，雨还在下。', '【】');
  return lines.join('\n');
}

async function measure(service, env) {
  const app = await startApp({ env });
  try {
    const { page } = app;
    await connect(page, service.url, KEY);
    await pasteInto(page, 'ta-skel', skeleton());
    await page.focus('#ta-skel');
    await new Promise((r) => setTimeout(r, 1000));
    const caret = await perSecond(app.child.pid);
    await page.click('#btn-start');
    await pollFor(() => page.$eval('#out-text', (n) => n.textContent.length > 200), { what: 'the stream' });
    const streaming = await perSecond(app.child.pid);
    const still = await page.$eval('#btn-stop', (n) => !n.disabled);
    if (still) await page.click('#btn-stop');
    return { streaming, caret, whole: still };
  } finally {
    await app.stop();
    removeHome(app.home);
  }
}

function spread(values) {
  const s = [...values].sort((a, b) => a - b);
  return `${s[0].toFixed(2)} / ${s[Math.floor(s.length / 2)].toFixed(2)} / ${s[s.length - 1].toFixed(2)}`;
}

console.log(`load average at the start: ${loadavg().map((x) => x.toFixed(2)).join(' ')}`);
const { xvfb, display } = await startXvfb();
process.env.DISPLAY = display;
const service = await startService(['--key', KEY, '--pace-ms', '15']);
const runs = { chosen: [], gl: [] };
try {
  for (let r = 0; r < rounds; r++) {
    const order = r % 2 === 0 ? ['chosen', 'gl'] : ['gl', 'chosen'];
    for (const which of order) {
      runs[which].push(await measure(service, which === 'gl' ? { QT_QUICK_BACKEND: 'rhi' } : {}));
    }
    const [a, b] = [runs.chosen[r], runs.gl[r]];
    if (!a.whole || !b.whole) console.log('  (a stream ended within the sample: raise the skeleton)');
    console.log(
      `  round ${r + 1}: streaming ${a.streaming.toFixed(2)} against ${b.streaming.toFixed(2)} CPU-s/s, ` +
        `caret ${(a.caret * 1000).toFixed(0)} against ${(b.caret * 1000).toFixed(0)} ms/s`,
    );
  }
} finally {
  await service.stop();
  xvfb.kill();
}
for (const [label, key] of [
  ['streaming, CPU-s/s', 'streaming'],
  ['caret blinking, CPU-s/s', 'caret'],
]) {
  console.log(`${label} (min / median / max): chosen ${spread(runs.chosen.map((x) => x[key]))}, ` +
    `OpenGL ${spread(runs.gl.map((x) => x[key]))}, ratio ${spread(runs.chosen.map((x, i) => x[key] / runs.gl[i][key]))}`);
}
console.log(`load average at the end: ${loadavg().map((x) => x.toFixed(2)).join(' ')}`);
