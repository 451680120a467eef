// Times the search view of "成果" in the real app: over 10,000 saved results, words found in 10,
// 100, 200 and 500 of them (one line each), how long after the search command's last event all
// hits are drawn. The command's own span from its first event to its last is timed first with
// nothing drawn (the bridge called directly); in the view, the drawing lag is the time from the
// first event to the frame after the last hit is drawn, less that span. Target: 500 hits within
// 300 ms. Needs the built app; starts an Xvfb display of its own when none is set:
//   node bench/search_draw_bench.mjs   (QUILLMERE_BUILD_DIR selects the build)
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { pollFor, removeHome, startApp, startXvfb } from '../e2e/lib/harness.mjs';
import { useOutputFolder } from '../e2e/lib/ui.mjs';

const RESULTS = 10_000;
const DAYS = 10;
const ROUNDS = 3;
// A word for each hit count, found nowhere else.
const WORDS = [
  ['qxten', 10],
  ['qxhundred', 100],
  ['qxtwohundred', 200],
  ['qxfivehundred', 500],
];

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

function resultsFolder(root) {
  const perDay = RESULTS / DAYS;
  for (let d = 0; d < DAYS; d++) {
    const day = join(root, `2026-03-${String(d + 1).padStart(2, '0')}`);
    mkdirSync(day, { recursive: true });
    for (let i = 0; i < perDay; i++) {
      const n = d * perDay + i;
      const lines = Array.from({ length: 12 }, (_, k) => `雨夜里他推开门，第${n}个成果的第${k}行。`);
      WORDS.forEach(([word, hits], w) => {
        if (n % (RESULTS / hits) === 0) lines[w] += ` 这一行有 ${word} 这个词。`;
      });
      const name = `quillmerev4-${String(100000 + i)}.txt`;
      writeFileSync(join(day, name), lines.join('\n'));
      writeFileSync(
        join(day, name.replace(/\.txt$/, '.meta.json')),
        JSON.stringify({ schema: 'quillmere.result/1', text_file: name }),
      );
    }
  }
}

// The command alone: the time from its first event to its last, with nothing drawn.
function commandSpan(page, root, word) {
  return page.evaluate(
    async (folder, query) => {
      const bridge = window.quillBridge;
      const id = `bench-${performance.now()}`;
      let first = null;
      let last = null;
      let events = 0;
      const unlisten = await bridge.events.listen('search-hits', (event) => {
        if (event?.payload?.id !== id) return;
        last = performance.now();
        first ??= last;
        events++;
      });
      try {
        await bridge.commands.invoke('search_results', { root: folder, id, query });
      } finally {
        unlisten();
      }
      return { span: last - first, events };
    },
    root,
    word,
  );
}

// Through the search field: from the first event to the frame after every hit is drawn.
function drawn(page, word, hits) {
  return page.evaluate(
    (query, count) =>
      new Promise((resolve) => {
        const field = document.getElementById('search-results');
        const box = document.getElementById('search-hits');
        const status = document.getElementById('search-status');
        let first = null;
        let unlisten = null;
        window.quillBridge.events
          .listen('search-hits', () => {
            first ??= performance.now();
          })
          .then((stop) => {
            unlisten = stop;
            const observer = new MutationObserver(() => {
              const done =
                box.querySelectorAll('.search-hit').length === count && status.textContent.includes('已搜');
              if (!done) return;
              observer.disconnect();
              requestAnimationFrame(() =>
                setTimeout(() => {
                  unlisten();
                  resolve(performance.now() - first);
                }, 0),
              );
            });
            observer.observe(box, { childList: true, subtree: true, characterData: true });
            field.value = query;
            field.dispatchEvent(new Event('input', { bubbles: true }));
          });
      }),
    word,
    hits,
  );
}

async function clearField(page) {
  await page.evaluate(() => {
    const field = document.getElementById('search-results');
    field.value = '';
    field.dispatchEvent(new Event('input', { bubbles: true }));
  });
  await pollFor(() => page.$eval('#search-hits', (node) => node.hidden), { what: 'the list back' });
}

const display = process.env.DISPLAY ? null : await startXvfb();
if (display) process.env.DISPLAY = display.display;
const app = await startApp();
try {
  const { page } = app;
  const folder = join(app.home, 'many-results');
  resultsFolder(folder);
  await useOutputFolder(page, folder);
  await page.click('#tab-results');
  console.log(`search view: ${RESULTS.toLocaleString('en-US')} results, ${ROUNDS} rounds each`);
  for (const [word, hits] of WORDS) {
    const spans = [];
    const totals = [];
    for (let r = 0; r < ROUNDS; r++) {
      const command = await commandSpan(page, folder, word);
      if (command.events !== hits) throw new Error(`${word}: ${command.events} events, not ${hits}`);
      spans.push(command.span);
      totals.push(await drawn(page, word, hits));
      await clearField(page);
    }
    const span = median(spans);
    const total = median(totals);
    console.log(
      `  ${String(hits).padStart(3)} hits: command events over ${span.toFixed(0).padStart(4)} ms, ` +
        `all drawn ${total.toFixed(0).padStart(5)} ms after the first, ` +
        `${Math.max(0, total - span).toFixed(0).padStart(5)} ms after the last`,
    );
  }
  console.log('  target: 500 hits drawn within 300 ms of the last event');
} finally {
  await app.stop();
  removeHome(app.home);
  display?.xvfb.kill('SIGTERM');
}
