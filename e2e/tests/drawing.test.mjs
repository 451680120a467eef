import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { inflateSync } from 'node:zlib';
import { after, describe, it } from 'node:test';
import { pollFor, removeHome, run, startApp } from '../lib/harness.mjs';
import { setTheme } from '../lib/flows.mjs';

const TITLE = 'Quillmere小说文本超分辨率';

// The pixels of an X window as the X server holds them (what the window really shows), as RGB
// rows, from xwd's dump: a big-endian header, a colour map, then the rows.
async function grabWindow(id) {
  const { stdout } = await promisify(execFile)('xwd', ['-id', id, '-silent'], {
    encoding: 'buffer',
    maxBuffer: 64 << 20,
  });
  const field = (i) => stdout.readUInt32BE(i * 4);
  const [headerSize, width, height, lsbFirst] = [field(0), field(4), field(5), field(7) === 0];
  const [bitsPerPixel, bytesPerLine, colours] = [field(11), field(12), field(19)];
  const masks = [field(14), field(15), field(16)];
  assert.equal(bitsPerPixel, 32, 'a 32-bit visual');
  const data = stdout.subarray(headerSize + colours * 12);
  const shifts = masks.map((m) => 31 - Math.clz32(m & -m));
  const rgb = Buffer.alloc(width * height * 3);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const at = y * bytesPerLine + x * 4;
      const v = lsbFirst ? data.readUInt32LE(at) : data.readUInt32BE(at);
      for (let c = 0; c < 3; c++) rgb[(y * width + x) * 3 + c] = (v & masks[c]) >>> shifts[c];
    }
  }
  return { width, height, rgb };
}

// The page's own picture of itself (a PNG of 8-bit RGB or RGBA rows), as RGB rows.
function decodePng(png) {
  const width = png.readUInt32BE(16);
  const height = png.readUInt32BE(20);
  const channels = { 2: 3, 6: 4 }[png[25]];
  assert.ok(png[24] === 8 && channels && png[28] === 0, 'an 8-bit RGB or RGBA PNG, not interlaced');
  const idat = [];
  for (let at = 8; at < png.length; ) {
    const length = png.readUInt32BE(at);
    if (png.toString('latin1', at + 4, at + 8) === 'IDAT') idat.push(png.subarray(at + 8, at + 8 + length));
    at += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(idat));
  const stride = width * channels;
  const rows = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    for (let i = 0; i < stride; i++) {
      const a = i >= channels ? rows[y * stride + i - channels] : 0;
      const b = y > 0 ? rows[(y - 1) * stride + i] : 0;
      const c = i >= channels && y > 0 ? rows[(y - 1) * stride + i - channels] : 0;
      const p = a + b - c;
      const paeth = Math.abs(p - a) <= Math.abs(p - b) && Math.abs(p - a) <= Math.abs(p - c) ? a : Math.abs(p - b) <= Math.abs(p - c) ? b : c;
      const predictor = [0, a, b, (a + b) >> 1, paeth][filter];
      rows[y * stride + i] = (raw[y * (stride + 1) + 1 + i] + predictor) & 0xff;
    }
  }
  const rgb = Buffer.alloc(width * height * 3);
  for (let p = 0; p < width * height; p++) rows.copy(rgb, p * 3, p * channels, p * channels + 3);
  return { width, height, rgb };
}

// The share of pixels whose channels all lie within a few levels of each other.
function sameShare(a, b) {
  let same = 0;
  for (let p = 0; p < a.width * a.height; p++) {
    let close = true;
    for (let c = 0; c < 3; c++) close &&= Math.abs(a.rgb[p * 3 + c] - b.rgb[p * 3 + c]) <= 8;
    if (close) same++;
  }
  return same / (a.width * a.height);
}

async function windowId() {
  const { stdout } = await run('xwininfo', ['-root', '-tree']);
  const line = stdout.split('\n').find((l) => l.includes(`"${TITLE}"`) && l.includes('1280x860'));
  assert.ok(line, `no window titled ${TITLE}`);
  return line.trim().split(/\s+/)[0];
}

describe('drawing without a GPU', () => {
  let app;
  after(async () => {
    await app?.stop();
    if (app) removeHome(app.home);
  });

  it('composites in software where OpenGL is a software rasterizer, and the window shows the page in both themes', async () => {
    // Xvfb's OpenGL is Mesa's llvmpipe. With QSG_INFO the scene graph says when it makes an
    // OpenGL context for a window; the software backend makes none.
    app = await startApp({ env: { QSG_INFO: '1' } });
    const id = await windowId();
    for (const theme of ['dark', 'light']) {
      await setTheme(app.page, theme);
      const page = decodePng(Buffer.from(await app.page.screenshot({ type: 'png' })));
      assert.deepEqual([page.width, page.height], [1280, 860]);
      // The window shows the page's picture once its next frame is drawn.
      await pollFor(async () => sameShare(await grabWindow(id), page) > 0.98, {
        what: `the ${theme} page drawn in the window`,
      });
    }
    assert.doesNotMatch(app.stderr, /qt\.rhi\.general: Created OpenGL context/);
  });

  it('leaves the choice to the user who set a backend', async () => {
    await app.stop();
    removeHome(app.home);
    app = await startApp({ env: { QSG_INFO: '1', QT_QUICK_BACKEND: 'rhi' } });
    await pollFor(() => /qt\.rhi\.general: Created OpenGL context/.test(app.stderr), {
      what: 'the window drawn with OpenGL',
    });
  });
});
