import assert from 'node:assert/strict';
import { createServer } from 'node:net';
import { after, describe, it } from 'node:test';
import { freshHome, pollFor, removeHome, run, startApp } from '../lib/harness.mjs';
import { windowId } from '../lib/x11.mjs';

// The app's top-level window line of xwininfo whose name and geometry match.
async function windowLine(name, geometry) {
  const { stdout } = await run('xwininfo', ['-root', '-tree']);
  return stdout.split('\n').find((l) => l.includes(`"${name}"`) && l.includes(geometry));
}

// A peer that takes connections and never answers: a stream to it stays registered.
async function silentPeer() {
  const sockets = [];
  let connections = 0;
  const server = createServer((socket) => {
    connections += 1;
    sockets.push(socket);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}/v1/continue`,
    connections: () => connections,
    close: () => {
      sockets.forEach((s) => s.destroy());
      server.close();
    },
  };
}

// Counts the shell's close requests the page sees, through its console (the page is gone once the
// app has quit), and keeps the page busy for `busyMs` on each, so that the page's own answer
// comes that much later.
async function watchCloses(app, busyMs) {
  const seen = { requests: 0 };
  app.page.on('console', (message) => {
    if (message.text() === 'e2e-close-request') seen.requests += 1;
  });
  await app.page.evaluate(async (ms) => {
    await window.quillBridge.events.listen('close-requested', () => {
      console.log('e2e-close-request');
      const until = Date.now() + ms;
      while (Date.now() < until);
    });
  }, busyMs);
  return seen;
}

async function startStream(app, peer) {
  await app.page.evaluate((url) => {
    void window.quillBridge.commands.invoke('stream_sse', { id: 'e2e-close', url, headers: {}, body: '', proxy: null });
  }, peer.url);
  await pollFor(() => peer.connections() === 1, { what: 'the stream to reach the peer' });
}

describe('the window', () => {
  const homes = [];
  const apps = [];
  const peers = [];
  after(async () => {
    for (const app of apps) await app.stop();
    peers.forEach((p) => p.close());
    homes.forEach(removeHome);
  });

  it('opens where it was left at the next start', async () => {
    const home = freshHome('placement');
    homes.push(home);
    const first = await startApp({ home });
    apps.push(first);
    const id = await windowId('Quillmere小说文本超分辨率');
    await run('xdotool', ['windowsize', id, '1000', '700']);
    await run('xdotool', ['windowmove', id, '100', '50']);
    await pollFor(() => windowLine('Quillmere小说文本超分辨率', '1000x700+100+50'), { what: 'the moved window' });
    // The app has seen the move once its page has (the engine takes the window's place from Qt).
    await pollFor(
      () => first.page.evaluate(() => window.screenX === 100 && window.screenY === 50 && window.innerWidth === 1000),
      { what: 'the app to see its new place' },
    );
    assert.deepEqual(await first.stop(), { code: 0, signal: null });
    const second = await startApp({ home });
    apps.push(second);
    await pollFor(() => windowLine('Quillmere小说文本超分辨率', '1000x700+100+50'), {
      what: 'the window where it was left',
    }).catch(async (error) => {
      error.message += `\n${(await run('xwininfo', ['-root', '-tree'])).stdout}`;
      throw error;
    });
  });

  it("takes the page's title", async () => {
    const app = apps.at(-1);
    await app.page.evaluate(() => (document.title = '超分中… — Quillmere小说文本超分辨率'));
    await pollFor(() => windowLine('超分中… — Quillmere小说文本超分辨率', '+'), { what: 'the new title' });
    await app.page.evaluate(() => (document.title = ''));
    await pollFor(() => windowLine('Quillmere小说文本超分辨率', '+'), { what: 'the product name back' });
  });

  // An app with a stream to a silent peer, its page kept busy for `busyMs` on a close request.
  async function streamingApp(label, busyMs) {
    const home = freshHome(label);
    homes.push(home);
    const app = await startApp({ home });
    apps.push(app);
    const peer = await silentPeer();
    peers.push(peer);
    const seen = await watchCloses(app, busyMs);
    await startStream(app, peer);
    return { app, seen };
  }

  // The page answers once it is free again (nothing of its own runs, so it answers at once then);
  // that the window stays open on the page's error is shown with a real failed save in
  // closing.test.mjs.
  it('asks the page before closing during a stream and quits on its answer', async () => {
    const { app, seen } = await streamingApp('close', 1000);
    app.child.kill('SIGTERM');
    assert.deepEqual(await app.exit, { code: 0, signal: null });
    assert.equal(seen.requests, 1);
  });

  it('quits after a signal when the page does not answer within the bound', async () => {
    const { app, seen } = await streamingApp('close-bound', 60000);
    app.child.kill('SIGTERM');
    assert.deepEqual(await app.exit, { code: 0, signal: null });
    assert.equal(seen.requests, 1);
  });
});
