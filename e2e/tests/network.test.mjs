import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { pollFor, removeHome, startApp, startService } from '../lib/harness.mjs';

const KEY = 'qm-e2e-network-key';

// Runs a stream through the page's own transport and collects what reaches its handlers.
function streamInPage(page, request) {
  return page.evaluate(async (req) => {
    const chunks = [];
    const ends = [];
    await window.quillmereTransport.stream({
      ...req,
      onChunk: (c) => chunks.push(c),
      onEnd: (e) => ends.push(e),
    });
    return { text: chunks.join(''), chunks: chunks.length, ends };
  }, request);
}

describe('the network bridge in the real app', () => {
  let app;
  let service;
  before(async () => {
    // A small pace makes the run arrive over several network reads.
    service = await startService(['--key', KEY, '--test-routes', '--pace-ms', '3']);
    app = await startApp();
  });
  after(async () => {
    await app?.stop();
    await service?.stop();
    if (app) removeHome(app.home);
  });

  it('makes a one-shot request with the bearer key', async () => {
    const res = await app.page.evaluate(
      (url, key) =>
        window.quillmereTransport.request({ url, headers: { Authorization: `Bearer ${key}` } }),
      `${service.url}/v1/me`,
      KEY,
    );
    assert.equal(res.status, 200);
    assert.ok('balance_usd' in JSON.parse(res.body), res.body);
    const refused = await app.page.evaluate(
      (url) => window.quillmereTransport.request({ url }),
      `${service.url}/v1/me`,
    );
    assert.equal(refused.status, 401);
  });

  it('streams a run chunk by chunk and ends once with its status', async () => {
    const skel = '# 第三章 雪夜\n  他推开门，雪落满肩。\n  【】\n  【】\n  【】\n  她没有回头。';
    const result = await streamInPage(app.page, {
      id: 'e2e-run',
      url: `${service.url}/v1/continue`,
      headers: { Authorization: `Bearer ${KEY}`, 'Content-Type': 'application/json' },
      body: JSON.stringify({ p1: '第一章 起\n  风很大。', p2: '第二章 承\n  雪更大。', skel, stream: true }),
    });
    assert.deepEqual(result.ends, [{ id: 'e2e-run', status: 200, error: null }]);
    assert.ok(result.chunks > 1, `only ${result.chunks} chunk(s)`);
    assert.match(result.text, /data: \[DONE\]/);
    assert.match(result.text, /"finish":"stop"/);
  });

  it('hands every listener of "sse-chunk" the event as it is named, with only the id and the chunk', async () => {
    const seen = await app.page.evaluate(async (base) => {
      const events = [];
      const bridge = window.quillBridge;
      const unlisten = await bridge.events.listen('sse-chunk', (e) => events.push(e));
      const other = await bridge.events.listen('sse-chunk', (e) => events.push(e));
      await bridge.commands.invoke('stream_sse', { id: 'raw', url: `${base}/test/big?kb=8`, headers: {}, body: '' });
      unlisten();
      other();
      return {
        shapes: [...new Set(events.map((e) => `${e.event} ${Object.keys(e.payload).join(',')}`))],
        ids: [...new Set(events.map((e) => e.payload.id))],
        pairs: events.length % 2 === 0 && events.every((e, i) => i % 2 === 1 || e.payload === events[i + 1].payload),
        text: events.filter((_, i) => i % 2 === 0).map((e) => e.payload.chunk).join(''),
      };
    }, service.url);
    assert.deepEqual(seen.shapes, ['sse-chunk id,chunk']);
    assert.deepEqual(seen.ids, ['raw']);
    assert.ok(seen.pairs, 'both listeners get each chunk, one after the other');
    assert.match(seen.text, /吞吐测试/);
  });

  it('keeps two concurrent streams apart', async () => {
    const [a, b] = await app.page.evaluate(async (base) => {
      const run = (id, path) => {
        const chunks = [];
        const ends = [];
        return window.quillmereTransport
          .stream({ id, url: base + path, onChunk: (c) => chunks.push(c), onEnd: (e) => ends.push(e) })
          .then(() => ({ text: chunks.join(''), ends }));
      };
      return Promise.all([run('a', '/test/big?kb=64'), run('b', '/test/drop?frames=3')]);
    }, service.url);
    assert.deepEqual(a.ends, [{ id: 'a', status: 200, error: null }]);
    assert.match(a.text, /吞吐测试/);
    assert.doesNotMatch(a.text, /甲/);
    assert.equal(b.ends.length, 1);
    assert.equal(b.ends[0].id, 'b');
    assert.match(b.ends[0].error, /^流中断：/);
    assert.match(b.text, /甲/);
    assert.doesNotMatch(b.text, /吞吐测试/);
  });

  it('cancels a silent stream at once, with no end event from the backend', async () => {
    await app.page.evaluate((url) => {
      window.e2eCancel = { chunks: [], ends: [] };
      window.e2eCancel.done = window.quillmereTransport.stream({
        id: 'silent',
        url,
        onChunk: (c) => window.e2eCancel.chunks.push(c),
        onEnd: (e) => window.e2eCancel.ends.push(e),
      });
    }, `${service.url}/test/silent?frames=1`);
    await pollFor(() => app.page.evaluate(() => window.e2eCancel.chunks.length > 0), {
      what: 'the first frame of the silent stream',
    });
    const ends = await app.page.evaluate(async () => {
      await window.quillmereTransport.cancel('silent');
      await window.e2eCancel.done;
      return window.e2eCancel.ends;
    });
    assert.equal(ends.length, 1);
    assert.match(ends[0].error, /^流任务失败：/);
    assert.equal(ends[0].status, undefined);
    await pollFor(async () => {
      const res = await fetch(`${service.url}/test/stats`);
      return (await res.json()).open_streams === 0;
    }, { what: 'the service to see the stream closed' });
  });
});
