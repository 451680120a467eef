// Times one keystroke to the next frame in the real app: 第N-1章 (#ta-p2) filled with 10,000,
// 100,000 and about 778,000 characters (2 MB of UTF-8), against a bare textarea of the same size
// added to the same page. Keys are pressed through DevTools as a user's would arrive; the page
// stamps the keydown event's time and the first task after the next animation frame. The keys go
// at the end of a line of prose (the text does not end in a line break): a textarea holds its
// text in one node, which a key there changes and which is then laid out whole again (a key on
// an empty last line starts a node of its own and costs less), so this is the costly place.
// Keys come 150 ms apart, a brisk typist's pace, so the inputs' counting waits for its pause as it would.
// Then 挖洞 on the largest text, click to the next frame, against the same text set into the
// bare textarea (laying the text out once).
//   node bench/typing_bench.mjs [rounds] [keys]   (QUILLMERE_BUILD_DIR selects the build)
import { loadavg } from 'node:os';
import { book } from './book.mjs';
import { removeHome, startApp, startXvfb } from '../e2e/lib/harness.mjs';

const rounds = Number(process.argv[2] ?? 5);
const keys = Number(process.argv[3] ?? 12);
const SIZES = [10_000, 100_000, 778_066];
const BARE = 'bench-bare-textarea';

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const spread = (values) => {
  const s = [...values].sort((a, b) => a - b);
  return `${s[0].toFixed(2)} / ${s[Math.floor(s.length / 2)].toFixed(2)} / ${s[s.length - 1].toFixed(2)}`;
};

// Fills the field as a paste does and waits until the page's counting of it has run.
async function fill(page, id, text) {
  await page.evaluate(
    (target, value) =>
      new Promise((resolve) => {
        const node = document.getElementById(target);
        node.focus();
        node.value = value;
        node.setSelectionRange(value.length, value.length);
        node.dispatchEvent(new Event('input', { bubbles: true }));
        setTimeout(resolve, 1500);
      }),
    id,
    text,
  );
}

// Presses `count` keys at the end of the field; the keystroke-to-frame time of each, in ms.
async function type(page, id, count) {
  await page.evaluate((target) => {
    const node = document.getElementById(target);
    node.focus();
    window.__typed = [];
    // From the keydown: the engine inserts the character before the input event is made, and at
    // 2 MB that insertion is most of the keystroke.
    window.__onKeyDown = (event) => (window.__keyAt = event.timeStamp);
    window.__onInput = () => {
      const at = window.__keyAt;
      requestAnimationFrame(() => setTimeout(() => window.__typed.push(performance.now() - at), 0));
    };
    node.addEventListener('keydown', window.__onKeyDown);
    node.addEventListener('input', window.__onInput);
  }, id);
  for (let k = 0; k < count; k++) {
    await page.keyboard.press('KeyA');
    await new Promise((resolve) => setTimeout(resolve, 150));
  }
  return page.evaluate((target) => {
    const node = document.getElementById(target);
    node.removeEventListener('keydown', window.__onKeyDown);
    node.removeEventListener('input', window.__onInput);
    return window.__typed;
  }, id);
}

console.log(`load average at the start: ${loadavg().map((x) => x.toFixed(2)).join(' ')}`);
const { xvfb, display } = await startXvfb();
process.env.DISPLAY = display;
const app = await startApp();
try {
  const { page } = app;
  await page.evaluate((id) => {
    const app = document.getElementById('ta-p2');
    const bare = document.createElement('textarea');
    bare.id = id;
    bare.rows = 10;
    bare.style.width = `${app.offsetWidth}px`;
    document.body.append(bare);
  }, BARE);
  for (const size of SIZES) {
    const text = book(size);
    const ratios = [];
    const ms = { app: [], bare: [] };
    for (let r = 0; r < rounds; r++) {
      const order = r % 2 === 0 ? ['app', 'bare'] : ['bare', 'app'];
      const round = {};
      for (const way of order) {
        const id = way === 'app' ? 'ta-p2' : BARE;
        await fill(page, id, text);
        round[way] = median(await type(page, id, keys));
        ms[way].push(round[way]);
        await fill(page, id, '');
      }
      ratios.push(round.app / round.bare);
    }
    console.log(
      `${size.toLocaleString('en-US').padStart(8)} characters: keystroke to frame, median of rounds ` +
        `app ${median(ms.app).toFixed(1)} ms (${spread(ms.app)}), ` +
        `bare ${median(ms.bare).toFixed(1)} ms (${spread(ms.bare)}); ratio ${spread(ratios)}`,
    );
  }
  const text = book(SIZES.at(-1));
  await fill(page, 'ta-hollow', text);
  const hollowed = { app: [], bare: [] };
  const ratios = [];
  for (let r = 0; r < rounds; r++) {
    const round = {};
    for (const way of r % 2 === 0 ? ['app', 'bare'] : ['bare', 'app']) {
      round[way] = await page.evaluate(
        (bareId, value, which) =>
          new Promise((resolve) => {
            const bare = document.getElementById(bareId);
            bare.value = '';
            requestAnimationFrame(() =>
              setTimeout(() => {
                const started = performance.now();
                if (which === 'app') document.getElementById('btn-hollow').click();
                else bare.value = value;
                requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - started), 0));
              }, 0),
            );
          }),
        BARE,
        text,
        way,
      );
      hollowed[way].push(round[way]);
    }
    ratios.push(round.app / round.bare);
  }
  const rows = await page.$$eval('#hollow-preview .hollow-line', (list) => list.length);
  console.log(
    `挖洞 on ${SIZES.at(-1).toLocaleString('en-US')} characters (${rows} rows drawn): click to frame ` +
      `app ${median(hollowed.app).toFixed(0)} ms (${spread(hollowed.app)}), bare textarea filled ` +
      `${median(hollowed.bare).toFixed(0)} ms (${spread(hollowed.bare)}); ratio ${spread(ratios)}`,
  );
} finally {
  await app.stop();
  removeHome(app.home);
  xvfb.kill();
  console.log(`load average at the end: ${loadavg().map((x) => x.toFixed(2)).join(' ')}`);
}
