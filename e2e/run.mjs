// Runs the end-to-end suite: one Xvfb server for all of it, then every e2e/tests/*.test.mjs
// through node's test runner, one file at a time. Whatever happens, Xvfb is stopped at the end.
import { spawn } from 'node:child_process';
import { readdirSync } from 'node:fs';
import { join } from 'node:path';

const here = new URL('.', import.meta.url).pathname;
const filter = process.argv.slice(2);

function startXvfb() {
  return new Promise((resolve, reject) => {
    // -displayfd picks a free display number and writes it to fd 3.
    const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1920x1080x24', '-nolisten', 'tcp'], {
      stdio: ['ignore', 'ignore', 'pipe', 'pipe'],
    });
    let out = '';
    xvfb.stdio[3].on('data', (d) => {
      out += d;
      if (out.includes('\n')) resolve({ xvfb, display: `:${out.trim()}` });
    });
    xvfb.on('exit', (code) => reject(new Error(`Xvfb exited with ${code}`)));
  });
}

const { xvfb, display } = await startXvfb();
const stop = () => xvfb.kill('SIGTERM');
process.on('SIGINT', stop);
process.on('SIGTERM', stop);

const files = readdirSync(join(here, 'tests'))
  .filter((f) => f.endsWith('.test.mjs'))
  .filter((f) => filter.length === 0 || filter.some((name) => f.includes(name)))
  .sort()
  .map((f) => join(here, 'tests', f));

const code = await new Promise((resolve) => {
  const child = spawn(
    process.execPath,
    ['--test', '--test-concurrency=1', '--test-reporter=spec', ...files],
    { stdio: 'inherit', env: { ...process.env, DISPLAY: display } },
  );
  child.on('exit', (c) => resolve(c ?? 1));
});
stop();
process.exit(code);
