// Runs the end-to-end suite: one Xvfb server for all of it, then every e2e/tests/*.test.mjs
// through node's test runner, one file at a time. Whatever happens, Xvfb is stopped at the end.
import { spawn } from 'node:child_process';
import { readdirSync } from 'node:fs';
import { join } from 'node:path';
import { startXvfb } from './lib/harness.mjs';

const here = new URL('.', import.meta.url).pathname;
const filter = process.argv.slice(2);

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
