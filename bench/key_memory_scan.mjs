// Verifies a key through the page, then reads the memory of every process of the app and prints
// where the master key's bytes and the API key's bytes stand: each copy with its mapping, and
// whether the mapping is one of libsodium's guarded allocations (a locked page between two
// inaccessible ones). Run: QUILLMERE_BUILD_DIR=$PWD/build node bench/key_memory_scan.mjs [runs]
import { closeSync, openSync, readFileSync, readSync } from 'node:fs';
import { join } from 'node:path';
import { randomBytes } from 'node:crypto';
import { freshHome, pollFor, processTree, removeHome, startApp, startService, startXvfb } from '../e2e/lib/harness.mjs';
import { connect } from '../e2e/lib/ui.mjs';

function mappings(pid) {
  return readFileSync(`/proc/${pid}/maps`, 'utf8')
    .trim()
    .split('\n')
    .map((line) => {
      const [range, perms, , , , ...rest] = line.split(/\s+/);
      const [start, end] = range.split('-').map((h) => BigInt(`0x${h}`));
      return { start, end, perms, name: rest.join(' ') };
    });
}

function copiesIn(pid, needles) {
  const maps = mappings(pid);
  const fd = openSync(`/proc/${pid}/mem`, 'r');
  const found = [];
  try {
    maps.forEach((m, i) => {
      if (!m.perms.startsWith('r')) return;
      const size = Number(m.end - m.start);
      if (size > 1 << 30) return;
      const buffer = Buffer.alloc(size);
      let read = 0;
      try {
        read = readSync(fd, buffer, 0, size, m.start);
      } catch {
        return;
      }
      const guarded =
        i > 0 && i + 1 < maps.length && maps[i - 1].perms.startsWith('---') && maps[i + 1].perms.startsWith('---') &&
        maps[i - 1].end === m.start && maps[i + 1].start === m.end && size <= 65536;
      for (const [label, needle] of needles) {
        for (let at = buffer.subarray(0, read).indexOf(needle); at >= 0; at = buffer.indexOf(needle, at + 1)) {
          if (at >= read) break;
          found.push({ label, pid, region: `${m.start.toString(16)} ${m.perms} ${m.name || '[anon]'}`, guarded });
        }
      }
    });
  } finally {
    closeSync(fd);
  }
  return found;
}

const runs = Number(process.argv[2] ?? 3);
const xvfb = process.env.DISPLAY ? null : await startXvfb();
if (xvfb) process.env.DISPLAY = xvfb.display;
for (let n = 0; n < runs; n += 1) {
  const key = `qm-scan${randomBytes(12).toString('hex')}`;
  const home = freshHome('scan');
  const service = await startService(['--key', `${key}=scan`, '--balance', '3']);
  const app = await startApp({ home });
  try {
    await connect(app.page, service.url, key);
    await pollFor(() => app.page.evaluate(() => localStorage.getItem('quil.key')), { what: 'the stored key' });
    await app.invoke('me', {}).catch(() => {});
    const master = readFileSync(join(home, 'config', 'com.quillmere.client', 'master.key'));
    const found = [];
    for (const pid of processTree(app.child.pid)) {
      try {
        found.push(...copiesIn(pid, [['master', master], ['api key', Buffer.from(key)]]));
      } catch {
        // a process that ended meanwhile
      }
    }
    const tally = (label, guarded) => found.filter((f) => f.label === label && f.guarded === guarded).length;
    console.log(
      `run ${n + 1}: master key guarded ${tally('master', true)}, elsewhere ${tally('master', false)}; ` +
        `api key copies ${tally('api key', false) + tally('api key', true)}`,
    );
    for (const f of found.filter((f) => f.label === 'master' && !f.guarded)) console.log('  master copy in', f.pid, f.region);
  } finally {
    await app.stop();
    await service.stop();
    removeHome(home);
  }
}
xvfb?.xvfb.kill();
