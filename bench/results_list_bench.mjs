// Times "刷新" of the results list over 10,000 saved results in the real app: from the click to
// the frame after the rows in view are drawn, against the listing alone (the list_results
// command called through the bridge, nothing drawn), interleaved round by round. Target: the
// ratio at most 1.2. Also counts the main thread's tasks over 50 ms during each refresh. Needs
// the built app; starts an Xvfb display of its own when none is set:
//   node bench/results_list_bench.mjs   (QUILLMERE_BUILD_DIR selects the build)
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { pollFor, removeHome, startApp, startXvfb } from '../e2e/lib/harness.mjs';
import { useOutputFolder } from '../e2e/lib/ui.mjs';

const RESULTS = 10_000;
const DAYS = 10;
const ROUNDS = 7;

function resultsFolder(root) {
  for (let d = 0; d < DAYS; d++) {
    const day = join(root, `2026-03-${String(d + 1).padStart(2, '0')}`);
    mkdirSync(day, { recursive: true });
    for (let i = 0; i < RESULTS / DAYS; i++) {
      const name = `quillmerev4-${String(100000 + i)}.txt`;
      writeFileSync(join(day, name), `# 第${i + 1}章 雨夜\n` + '雨夜里他推开门。'.repeat(20));
      const meta = {
        schema: 'quillmere.result/1',
        text_file: name,
        generation: { completion_tokens: 1234, finish: i % 7 === 0 ? 'client_abort' : 'stop' },
      };
      writeFileSync(join(day, name.replace(/\.txt$/, '.meta.json')), JSON.stringify(meta));
    }
  }
}

const stats = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return { min: sorted[0], median: sorted[Math.floor(sorted.length / 2)], max: sorted.at(-1) };
};
const figures = (s, digits = 0) =>
  `min ${s.min.toFixed(digits)} / median ${s.median.toFixed(digits)} / max ${s.max.toFixed(digits)}`;

// The listing alone, as the transport asks for it.
function listingAlone(page, root) {
  return page.evaluate(async (folder) => {
    const started = performance.now();
    const days = await window.quillBridge.commands.invoke('list_results', { root: folder });
    const ms = performance.now() - started;
    return { ms, files: days.reduce((n, day) => n + day.files.length, 0) };
  }, root);
}

// From the click on "刷新" to the frame after the list, emptied by the new listing, has its view
// filled with items (or holds every item).
function refreshed(page) {
  return page.evaluate(
    () =>
      new Promise((resolve) => {
        const list = document.getElementById('results-list');
        const long = [];
        const tasks = new PerformanceObserver((entries) => {
          for (const entry of entries.getEntries()) long.push(entry.duration);
        });
        tasks.observe({ entryTypes: ['longtask'] });
        let emptied = false;
        const viewFilled = () => {
          const items = list.querySelectorAll('.ritem');
          const last = items[items.length - 1];
          if (!last) return false;
          return last.getBoundingClientRect().bottom >= list.getBoundingClientRect().bottom;
        };
        const started = performance.now();
        const observer = new MutationObserver((records) => {
          if (records.some((r) => r.target === list && r.removedNodes.length > 0)) emptied = true;
          if (!emptied || !viewFilled()) return;
          observer.disconnect();
          requestAnimationFrame(() => {
            const channel = new MessageChannel();
            channel.port1.onmessage = () => {
              const ms = performance.now() - started;
              setTimeout(() => {
                tasks.disconnect();
                resolve({ ms, long, drawn: list.querySelectorAll('.ritem').length });
              }, 100);
            };
            channel.port2.postMessage(null);
          });
        });
        observer.observe(list, { childList: true, subtree: true });
        document.getElementById('btn-refresh-results').click();
      }),
  );
}

const display = process.env.DISPLAY ? null : await startXvfb();
if (display) process.env.DISPLAY = display.display;
const app = await startApp();
try {
  const { page } = app;
  await page.setViewport({ width: 1280, height: 800 });
  const folder = join(app.home, 'many-results');
  resultsFolder(folder);
  await useOutputFolder(page, folder);
  await page.click('#tab-results');
  await pollFor(() => page.$$eval('.ritem', (items) => items.length > 0), {
    timeout: 60000,
    what: 'the list',
  });
  // The first listing builds the per-day index; every round after it lists the same files.
  await listingAlone(page, folder);
  const listing = [];
  const refresh = [];
  const ratios = [];
  let long = [];
  let drawn = 0;
  for (let r = 0; r < ROUNDS; r++) {
    const alone = await listingAlone(page, folder);
    if (alone.files !== RESULTS) throw new Error(`${alone.files} results listed, not ${RESULTS}`);
    const shown = await refreshed(page);
    listing.push(alone.ms);
    refresh.push(shown.ms);
    ratios.push(shown.ms / alone.ms);
    long = long.concat(shown.long);
    drawn = shown.drawn;
  }
  const load = (await import('node:os')).loadavg()[0];
  console.log(`results list: ${RESULTS.toLocaleString('en-US')} results, ${ROUNDS} rounds, load ${load.toFixed(2)}`);
  console.log(`  listing alone            ${figures(stats(listing))} ms`);
  console.log(`  刷新 → rows in view drawn ${figures(stats(refresh))} ms (${drawn.toLocaleString('en-US')} items in the page)`);
  console.log(`  ratio per round          ${figures(stats(ratios), 2)} (target at most 1.2)`);
  console.log(
    `  tasks over 50 ms: ${long.length}${long.length ? ` (longest ${Math.max(...long).toFixed(0)} ms)` : ''}`,
  );
} finally {
  await app.stop();
  removeHome(app.home);
  display?.xvfb.kill('SIGTERM');
}
