// The delta's way to the page: a loopback server stamps each server-sent event with the time it
// is written, and the page stamps its arrival on the same clock (performance.timeOrigin +
// performance.now() in both), through the bridge (stream_sse and its "sse-chunk" events, as a
// run reads them) and through fetch() in the same page. Per delta: arrival at the page's script,
// and "painted", the first task after the next animation frame; each delta is appended to a
// text that fills the window, as a run's output grows. Then the throughput of a large
// body through each. Rounds alternate the two ways; prints every round's medians and p99s, the
// ratios bridge / fetch, min/median/max over the rounds, and the load average.
//   node bench/delta_latency.mjs [rounds] [deltas]   (its own Xvfb; QUILLMERE_BUILD_DIR)
import { createServer } from 'node:http';
import { loadavg } from 'node:os';
import { removeHome, startApp, startXvfb } from '../e2e/lib/harness.mjs';

const rounds = Number(process.argv[2] ?? 5);
const deltas = Number(process.argv[3] ?? 150);
const bigMiB = 32;
const clock = () => performance.timeOrigin + performance.now();

// /paced?gap=MS&n=N: N events GAP ms apart, each stamped as it is written; /big: bigMiB of
// small events at once.
const server = createServer((req, res) => {
  const url = new URL(req.url, 'http://x');
  res.writeHead(200, {
    'content-type': 'text/event-stream',
    'access-control-allow-origin': '*',
    'cache-control': 'no-store',
  });
  req.socket.setNoDelay(true);
  if (url.pathname === '/big') {
    const frame = `data: {"delta":"${'雨夜'.repeat(40)}"}\n\n`;
    const block = frame.repeat(Math.ceil(65536 / Buffer.byteLength(frame)));
    let left = bigMiB << 20;
    const pump = () => {
      while (left > 0) {
        left -= Buffer.byteLength(block);
        if (!res.write(block)) return res.once('drain', pump);
      }
      res.end();
    };
    return pump();
  }
  const gap = Number(url.searchParams.get('gap'));
  let n = Number(url.searchParams.get('n'));
  const tick = () => {
    res.write(`data: {"t":${clock()},"delta":"他推开门，雨还在下。"}\n\n`);
    if (--n > 0) setTimeout(tick, gap);
    else res.end();
  };
  setTimeout(tick, gap);
});
await new Promise((r) => server.listen(0, '127.0.0.1', r));
const origin = `http://127.0.0.1:${server.address().port}`;

// Runs in the page: reads one stream by the given way and answers per-delta figures (ms).
async function readInPage(way, url, id) {
  const out = { arrive: [], painted: [], bytes: 0 };
  const pending = [];
  let text = '';
  let resolveDone;
  const done = new Promise((r) => (resolveDone = r));
  // The deltas are drawn as a run draws its output: appended to a text that fills the window.
  let shown = document.getElementById('bench-output');
  if (!shown) {
    shown = document.createElement('pre');
    shown.id = 'bench-output';
    shown.style.cssText = 'position:fixed;inset:0;margin:0;overflow:hidden;white-space:pre-wrap;z-index:9;background:inherit';
    document.body.append(shown);
  }
  shown.textContent = '';
  const onText = (chunk) => {
    const now = performance.timeOrigin + performance.now();
    out.bytes += chunk.length;
    text += chunk;
    let end;
    while ((end = text.indexOf('\n\n')) >= 0) {
      const frame = text.slice(0, end);
      text = text.slice(end + 2);
      const m = /"t":([0-9.]+)/.exec(frame);
      if (!m) continue;
      const t = Number(m[1]);
      out.arrive.push(now - t);
      shown.append(frame);
      pending.push(
        new Promise((r) =>
          requestAnimationFrame(() =>
            setTimeout(() => {
              out.painted.push(performance.timeOrigin + performance.now() - t);
              r();
            }),
          ),
        ),
      );
    }
  };
  const started = performance.now();
  if (way === 'fetch') {
    const response = await fetch(url, { method: 'POST', cache: 'no-store' });
    const reader = response.body.pipeThrough(new TextDecoderStream()).getReader();
    for (;;) {
      const { value, done: end } = await reader.read();
      if (end) break;
      onText(value);
    }
    resolveDone();
  } else {
    const unlisten = await window.quillBridge.events.listen('sse-chunk', (event) => {
      if (event.payload.id === id) onText(event.payload.chunk);
    });
    const unlistenEnd = await window.quillBridge.events.listen('sse-end', (event) => {
      if (event.payload.id === id) resolveDone();
    });
    await window.quillBridge.commands.invoke('stream_sse', { id, url, headers: {}, body: '', proxy: null });
    await done;
    unlisten();
    unlistenEnd();
  }
  await done;
  out.ms = performance.now() - started;
  await Promise.all(pending);
  return out;
}

const quantile = (values, q) => {
  const s = [...values].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor(q * s.length))];
};
const spread = (values) => {
  const s = [...values].sort((a, b) => a - b);
  return `${s[0].toFixed(2)} / ${s[Math.floor(s.length / 2)].toFixed(2)} / ${s[s.length - 1].toFixed(2)}`;
};

console.log(`load average at the start: ${loadavg().map((x) => x.toFixed(2)).join(' ')}`);
const { xvfb, display } = await startXvfb();
process.env.DISPLAY = display;
const app = await startApp();
const figures = [];
try {
  const { page } = app;
  // fetch() to the loopback server needs the page's policy out of the way (the page itself never
  // fetches; this is the reference).
  await page.setBypassCSP(true);
  await page.reload({ waitUntil: 'load' });
  await page.waitForFunction(() => !!window.quillBridge);
  let serial = 0;
  for (let r = 0; r < rounds; r++) {
    const row = {};
    const ways = r % 2 === 0 ? ['bridge', 'fetch'] : ['fetch', 'bridge'];
    for (const gap of [15, 50]) {
      for (const way of ways) {
        const got = await page.evaluate(readInPage, way, `${origin}/paced?gap=${gap}&n=${deltas}`, `b${serial++}`);
        row[`${way}${gap}`] = {
          p50: quantile(got.arrive, 0.5),
          p99: quantile(got.arrive, 0.99),
          painted50: quantile(got.painted, 0.5),
          painted99: quantile(got.painted, 0.99),
        };
      }
    }
    for (const way of ways) {
      const got = await page.evaluate(readInPage, way, `${origin}/big`, `b${serial++}`);
      row[`${way}Big`] = (got.bytes * 2) / 1048576 / (got.ms / 1000); // UTF-16 units → bytes
    }
    figures.push(row);
    const f = (x) => x.toFixed(1);
    for (const gap of [15, 50]) {
      const [b, q] = [row[`bridge${gap}`], row[`fetch${gap}`]];
      console.log(
        `  round ${r + 1}, ${gap} ms apart: arrival p50 ${f(b.p50)} / ${f(q.p50)} ms, ` +
          `painted p50 ${f(b.painted50)} / ${f(q.painted50)}, p99 ${f(b.painted99)} / ${f(q.painted99)} (bridge / fetch)`,
      );
    }
    console.log(`  round ${r + 1}, large body: ${row.bridgeBig.toFixed(0)} / ${row.fetchBig.toFixed(0)} MiB/s (bridge / fetch, as the page holds it)`);
  }
} finally {
  await app.stop();
  removeHome(app.home);
  server.close();
  xvfb.kill();
}
for (const gap of [15, 50]) {
  const b = figures.map((x) => x[`bridge${gap}`]);
  const q = figures.map((x) => x[`fetch${gap}`]);
  console.log(`${gap} ms apart (min / median / max over ${rounds} rounds):`);
  console.log(`  arrival p50, bridge ${spread(b.map((x) => x.p50))} ms, fetch ${spread(q.map((x) => x.p50))} ms`);
  console.log(`  painted p99, bridge ${spread(b.map((x) => x.painted99))} ms, fetch ${spread(q.map((x) => x.painted99))} ms, ratio ${spread(b.map((x, i) => x.painted99 / q[i].painted99))}`);
}
console.log(`large body, MiB/s: bridge ${spread(figures.map((x) => x.bridgeBig))}, fetch ${spread(figures.map((x) => x.fetchBig))}, ratio ${spread(figures.map((x) => x.bridgeBig / x.fetchBig))}`);
console.log(`load average at the end: ${loadavg().map((x) => x.toFixed(2)).join(' ')}`);
