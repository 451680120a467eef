// Memory over a long session: 100 runs through the UI (the local service at its fastest pace,
// each run saved and the list reloaded as usual), PSS of the app's process tree after a garbage
// collection in the page, after the first run, every tenth and the last. Prints the ratio last /
// first and the load average.
//   node bench/session_memory.mjs [runs]   (its own Xvfb; QUILLMERE_BUILD_DIR selects the build)
import { mkdirSync, readdirSync, readFileSync } from 'node:fs';
import { loadavg } from 'node:os';
import { join } from 'node:path';
import { pollFor, processTree, removeHome, startApp, startService, startXvfb } from '../e2e/lib/harness.mjs';
import { connect, pasteInto, useOutputFolder } from '../e2e/lib/ui.mjs';

const KEY = 'qm-bench-memory';
const runs = Number(process.argv[2] ?? 100);

function pssMiB(root) {
  let kib = 0;
  for (const pid of processTree(root)) {
    try {
      kib += Number(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8').match(/^Pss:\s+(\d+) kB/m)?.[1] ?? 0);
    } catch {
      // ended meanwhile
    }
  }
  return kib / 1024;
}

function saved(folder) {
  return readdirSync(folder, { recursive: true }).filter((name) => name.endsWith('.txt')).length;
}

async function settled(app) {
  const session = await app.page.createCDPSession();
  await session.send('HeapProfiler.collectGarbage');
  await session.detach();
  await new Promise((r) => setTimeout(r, 1500));
  return pssMiB(app.child.pid);
}

const skeleton = ['# 第一章 测试', ...Array.from({ length: 60 }, () => ['他推开门，雨还在下。', '【】']).flat()].join('\n');

console.log(`load average at the start: ${loadavg().map((x) => x.toFixed(2)).join(' ')}`);
const { xvfb, display } = await startXvfb();
process.env.DISPLAY = display;
const service = await startService(['--key', KEY, '--pace-ms', '0']);
const app = await startApp();
try {
  const { page } = app;
  await connect(page, service.url, KEY);
  const saves = join(app.home, 'saves');
  mkdirSync(saves);
  await useOutputFolder(page, saves);
  await pasteInto(page, 'ta-skel', skeleton);
  const figures = [];
  for (let r = 1; r <= runs; r++) {
    await pollFor(() => page.$eval('#btn-start', (n) => !n.disabled), { what: 'the start button' });
    await page.click('#btn-start');
    // A run ends saved: one more text in the output folder.
    await pollFor(() => saved(saves) === r, { timeout: 60000, what: `run ${r} saved`, interval: 20 });
    if (r === 1 || r % 10 === 0) {
      const row = { run: r, app: await settled(app) };
      figures.push(row);
      console.log(`  after run ${r}: ${row.app.toFixed(0)} MiB`);
    }
  }
  const [first, last] = [figures[0], figures[figures.length - 1]];
  console.log(`PSS after run ${last.run} / after run 1: ${(last.app / first.app).toFixed(2)} ` +
    `(${first.app.toFixed(0)} → ${last.app.toFixed(0)} MiB)`);
} finally {
  await app.stop();
  await service.stop();
  removeHome(app.home);
  xvfb.kill();
}
console.log(`load average at the end: ${loadavg().map((x) => x.toFixed(2)).join(' ')}`);
