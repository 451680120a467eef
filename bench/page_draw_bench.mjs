// Times the page's drawing in the real app: a streamed output of about 30,000 characters in
// deltas of at most 4 characters from the local service at its fastest pace, with the output
// area in the page and left out of it. (The results list's drawing is bench/results_list_bench.mjs.)
// Every main-thread task is watched through the Long Tasks API, which reports each one over
// 50 ms with its duration. Needs the built app and service and a display:
//   xvfb-run -a node bench/page_draw_bench.mjs   (QUILLMERE_BUILD_DIR selects the build)
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { pollFor, removeHome, startApp, startService } from '../e2e/lib/harness.mjs';
import { connect, pasteInto, useOutputFolder } from '../e2e/lib/ui.mjs';

const KEY = 'qm-bench-draw';
const ROUNDS = 5;

// ASCII anchors cost a token per four letters, so the output reaches 30,000 characters within
// the service's 8,192-token limit.
function skeleton() {
  const lines = ['# 第一章 测试'];
  for (let i = 0; i < 70; i++) {
    let word = '';
    for (let k = 0; k < 420; k++) word += String.fromCharCode(97 + ((i * 7 + k * 13) % 26));
    lines.push(word);
    if (i % 2 === 1) lines.push('【】');
  }
  return lines.join('\n');
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

// Starts collecting the main thread's tasks of over 50 ms.
function watch(page) {
  return page.evaluate(() => {
    const probe = { long: [] };
    probe.observer = new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) probe.long.push(entry.duration);
    });
    probe.observer.observe({ entryTypes: ['longtask'] });
    window.__probe = probe;
  });
}

function stopWatching(page) {
  return page.evaluate(async () => {
    // Entries arrive after their task; one more turn lets the last ones in.
    await new Promise((resolve) => setTimeout(resolve, 100));
    window.__probe.observer.disconnect();
    return { long: window.__probe.long };
  });
}

async function streamOnce(page, withOutput) {
  await page.evaluate((attached) => {
    const out = document.getElementById('out-text');
    window.__outArea ??= out;
    window.__outHome ??= out.parentNode;
    if (attached && !window.__outArea.isConnected) window.__outHome.append(window.__outArea);
    if (!attached && window.__outArea.isConnected) window.__outArea.remove();
  }, withOutput);
  await watch(page);
  const started = await page.evaluate(() => {
    document.getElementById('btn-start').click();
    return performance.now();
  });
  await pollFor(() => page.$eval('#btn-stop', (node) => node.disabled), {
    timeout: 120000,
    interval: 20,
    what: 'the run to end',
  });
  const { ended, chars } = await page.evaluate(() => ({
    ended: performance.now(),
    chars: window.__outArea.textContent.length,
  }));
  const tasks = await stopWatching(page);
  await page.evaluate(() => {
    if (!window.__outArea.isConnected) window.__outHome.append(window.__outArea);
  });
  return { ms: ended - started, chars, ...tasks };
}

const service = await startService(['--key', KEY, '--pace-ms', '0']);
const app = await startApp();
try {
  const { page } = app;
  await connect(page, service.url, KEY);
  // The runs' results go to a folder of this run, not the default one beside the app.
  const saves = join(app.home, 'saves');
  mkdirSync(saves);
  await useOutputFolder(page, saves);
  await pasteInto(page, 'ta-skel', skeleton());

  const runs = { with: [], without: [] };
  for (let r = 0; r < ROUNDS; r++) {
    runs.with.push(await streamOnce(page, true));
    runs.without.push(await streamOnce(page, false));
  }
  const longest = (list) => Math.max(0, ...list.flatMap((x) => x.long));
  const longTasks = (list) => list.flatMap((x) => x.long);
  const withMs = median(runs.with.map((x) => x.ms));
  const withoutMs = median(runs.without.map((x) => x.ms));
  console.log(`stream: ${runs.with[0].chars.toLocaleString('en-US')} characters, ${ROUNDS} rounds each`);
  for (const [label, list, ms] of [
    ['with the output area', runs.with, withMs],
    ['output area left out', runs.without, withoutMs],
  ]) {
    const long = longTasks(list);
    console.log(
      `  ${label.padEnd(22)} median ${ms.toFixed(0).padStart(6)} ms, ` +
        `tasks over 50 ms: ${long.length}${long.length ? ` (longest ${longest(list).toFixed(0)} ms)` : ''}`,
    );
  }
  console.log(`  ratio ${(withMs / withoutMs).toFixed(2)} (target at most 1.5)`);

} finally {
  await app.stop();
  await service.stop();
  removeHome(app.home);
}
