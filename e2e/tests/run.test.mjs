// A whole run as a new user meets it, against the local service: the default preset on the
// first start, a chapter hollowed into the skeleton, the stream, the saved files, the result in
// "成果", stops by the button and by Esc, a refused key, the length limit and a skeleton
// without slots. Everything is clicked and typed through DevTools.
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { mkdirSync, readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { pollFor, removeHome, repo, startApp, startService } from '../lib/harness.mjs';
import {
  connect,
  isDisabled,
  isHidden,
  pasteInto,
  textOf,
  useOutputFolder,
  valueOf,
  waitForText,
} from '../lib/ui.mjs';

const KEY = `qm-e2e${randomBytes(8).toString('hex')}`;
const LABEL = '超分测试';
const IS = '\u3000';
const preset = (name) => readFileSync(join(repo, 'page/src/presets/data/preset-3', name), 'utf8');
const STOPPED = '已停止（已生成的部分会按实际用量计费）';

// A chapter of a title line and 24 indented paragraphs.
const CHAPTER = [
  '第五章 夜渡',
  ...Array.from({ length: 24 }, (_, i) => `${IS}${IS}第${i + 1}段，船在河心慢慢地转了一个弯，灯影碎成一片。`),
].join('\n');

function localDay(date = new Date()) {
  const pad = (n) => String(n).padStart(2, '0');
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
}

// Watches the output area from inside the page: how many different lengths it showed.
function watchOutput(page) {
  return page.evaluate(() => {
    const out = document.getElementById('out-text');
    window.__lengths = [];
    window.__outWatch?.disconnect();
    window.__outWatch = new MutationObserver(() => {
      const length = out.textContent.length;
      if (window.__lengths.at(-1) !== length) window.__lengths.push(length);
    });
    window.__outWatch.observe(out, { childList: true, characterData: true, subtree: true });
  });
}

const runEnded = (page) =>
  pollFor(async () => !(await isDisabled(page, 'btn-start')) && (await isDisabled(page, 'btn-stop')), {
    timeout: 60000,
    what: 'the run to end',
  });

describe('a super-resolution run, end to end', () => {
  let service;
  let app;
  let resultsRoot;
  const saved = () => {
    const folder = join(resultsRoot, localDay());
    try {
      return readdirSync(folder).sort();
    } catch {
      return [];
    }
  };
  const readSaved = (name) => ({
    text: readFileSync(join(resultsRoot, localDay(), name), 'utf8'),
    meta: JSON.parse(readFileSync(join(resultsRoot, localDay(), name.replace(/\.txt$/, '.meta.json')), 'utf8')),
  });
  const newestText = () => saved().filter((n) => n.endsWith('.txt')).at(-1);

  before(async () => {
    service = await startService(['--key', `${KEY}=${LABEL}`, '--pace-ms', '4']);
    app = await startApp();
    resultsRoot = join(app.home, '成果');
    mkdirSync(resultsRoot);
  });
  after(async () => {
    await app?.stop();
    await service?.stop();
    if (app) removeHome(app.home);
  });

  it('shows the default preset on the first start', async () => {
    const { page } = app;
    // The preset is filled in once its texts have loaded, after the first frame.
    await pollFor(async () => (await valueOf(page, 'ta-skel')) !== '', {
      what: 'the default preset in the inputs',
    });
    assert.equal(await valueOf(page, 'ta-p1'), preset('p1.txt'));
    assert.equal(await valueOf(page, 'ta-p2'), preset('p2.txt'));
    assert.equal(await valueOf(page, 'ta-skel'), preset('skel.txt'));
    assert.equal(await textOf(page, 'finish-notice'), '先在“设置”里填API Key。');
    assert.equal(await isDisabled(page, 'btn-start'), true);
  });

  it('hollows a pasted chapter into the skeleton', async () => {
    const { page } = app;
    await connect(page, service.url, KEY);
    assert.equal(await isHidden(page, 'finish-notice'), true);
    await useOutputFolder(page, resultsRoot);
    await pasteInto(page, 'ta-hollow', CHAPTER);
    await page.click('#btn-hollow');
    await waitForText(page, 'hollow-stat', '保留 6 / 24 段（含章节名）');
    assert.equal(await page.$$eval('#hollow-preview .hole', (rows) => rows.length), 18);
    await page.click('#btn-hollow-to-skel');
    await waitForText(page, 'toast', '已填进骨架框：保留 6 段，18 段变【】');
    const skel = await valueOf(page, 'ta-skel');
    assert.equal(skel.split('\n')[0], '# 第五章 夜渡');
    assert.equal(skel.split('\n')[2], `${IS}${IS}【】`);
  });

  it('streams the run in pieces, saves both files and shows the result in 成果', async () => {
    const { page } = app;
    await watchOutput(page);
    await page.click('#btn-start');
    await runEnded(page);
    const lengths = await page.evaluate(() => window.__lengths);
    assert.ok(lengths.length >= 3, `the output showed only ${lengths.length} states`);
    const output = await textOf(page, 'out-text');
    assert.ok(output.includes('船在河心'), output);
    // A normal end has nothing to say.
    assert.equal(await isHidden(page, 'finish-notice'), true);
    await waitForText(page, 'toast', '已自动保存到输出文件夹');

    const name = newestText();
    assert.match(name, /^quillmerev4-\d{6}\.txt$/);
    assert.deepEqual(saved(), [name.replace(/\.txt$/, '.meta.json'), name]);
    const { text, meta } = readSaved(name);
    assert.equal(text, output);
    assert.equal(meta.schema, 'quillmere.result/1');
    assert.deepEqual(meta.app, { name: 'Quillmere Client', version: '4.0.14' });
    assert.equal(meta.text_file, name);
    assert.match(meta.saved_at, new RegExp(`^${localDay()}T\\d\\d:\\d\\d:\\d\\d$`));
    assert.equal(meta.text_chars, output.length);
    assert.deepEqual(meta.params, {
      p1: preset('p1.txt').trim(),
      p2: preset('p2.txt').trim(),
      skel: (await valueOf(page, 'ta-skel')).trim(),
    });
    assert.deepEqual(meta.stats, {
      p1_chars: meta.params.p1.length,
      p2_chars: meta.params.p2.length,
      skel_chars: meta.params.skel.length,
    });
    assert.deepEqual(
      { ...meta.request, model: typeof meta.request.model },
      { base_url: service.url, proxy: '', model: 'string', key_prefix: KEY.slice(0, 8), key_label: LABEL },
    );
    assert.equal(meta.generation.finish, 'stop');
    assert.equal(meta.generation.truncated, false);
    assert.ok(meta.generation.completion_tokens > 0 && meta.generation.prompt_tokens > 0, JSON.stringify(meta));
    assert.ok(meta.generation.wall_ms > 0);

    await page.click('#tab-results');
    await pollFor(() => page.$eval('.ritem', (item) => item.dataset.name), { what: 'the listed result' }).then(
      (first) => assert.equal(first, name),
    );
    await page.click('.ritem');
    await pollFor(() => page.$eval('.ritem', (item) => item.className === 'ritem active'), { what: 'the highlight' });
    await waitForText(page, 'rstat-pure', /^\d+ 字 \/ 18 段/);
    const pure = await page.$$eval('#rpane-pure .doc-line', (lines) => lines.map((l) => l.textContent));
    assert.equal(pure.length, 18);
    assert.ok(pure.every((line) => !line.includes('船在河心')), 'an anchor among the model lines');
    assert.ok(await page.$$eval('#rpane-pure .ai-alt', (lines) => lines.length > 0));
    assert.match(await textOf(page, 'results-meta'), new RegExp(`^${localDay()} / ${name.slice(0, -4)} · `));
    assert.equal(await textOf(page, 'rpane-out'), output);
    await page.click('#tab-continue');
  });

  for (const [how, stop] of [
    ['停止', (page) => page.click('#btn-stop')],
    ['Esc', (page) => page.keyboard.press('Escape')],
  ]) {
    it(`saves the partial text of a run stopped by ${how}`, async () => {
      const { page } = app;
      // A long skeleton keeps the stream going for seconds, so a loaded machine that draws late
      // still stops it midway.
      const slots = Array.from({ length: 600 }, () => `${IS}${IS}【】`);
      await pasteInto(page, 'ta-skel', ['# 第五章 夜渡', `${IS}${IS}第1段。`, ...slots, `${IS}${IS}终段。`].join('\n'));
      await page.click('#btn-start');
      // Output of this run: the area empties when a run starts, in the same click as 停止 is enabled.
      await pollFor(
        async () => !(await isDisabled(page, 'btn-stop')) && (await textOf(page, 'out-text')).length > 40,
        { what: 'some output' },
      );
      await stop(page);
      await runEnded(page);
      await waitForText(page, 'finish-notice', STOPPED);
      const partial = await textOf(page, 'out-text');
      // The newest file is looked at, not a count: earlier tests saved into the same day.
      await pollFor(() => readSaved(newestText()).text === partial, { what: 'the stopped run on disk' });
      const { text, meta } = readSaved(newestText());
      assert.ok(text.length > 40 && !text.endsWith('终段。'), 'the whole chapter arrived');
      assert.equal(meta.generation.finish, 'client_abort');
    });
  }

  it('asks once about a skeleton without slots and goes on at the second click', async () => {
    const { page } = app;
    await pasteInto(page, 'ta-skel', `# 第五章 夜渡\n${IS}${IS}第1段，船在河心。\n${IS}${IS}第5段，灯影碎成一片。`);
    await page.click('#btn-start');
    await waitForText(page, 'finish-notice', '骨架里没有【】，模型只会原样返回；再点一次「开始超分」仍可发。');
    assert.equal(await isDisabled(page, 'btn-stop'), true);
    await page.click('#btn-start');
    await runEnded(page);
    assert.match(await textOf(page, 'out-text'), /第5段，灯影碎成一片。/);
  });

  it('stops at the length limit', async () => {
    const { page } = app;
    const slots = Array.from({ length: 1200 }, () => `${IS}${IS}【】`);
    await pasteInto(page, 'ta-skel', ['# 第五章 夜渡', `${IS}${IS}第1段。`, ...slots].join('\n'));
    await page.click('#btn-start');
    await runEnded(page);
    await waitForText(page, 'finish-notice', '已达 8192 上限被截断');
    await pollFor(() => readSaved(newestText()).meta.generation.finish === 'length', { what: 'the cut run saved' });
    assert.equal(readSaved(newestText()).meta.generation.truncated, true);
  });

  it('ends a run whose key the service refuses, saves nothing and drops the key', async () => {
    const { page } = app;
    await pasteInto(page, 'ta-skel', `# 第五章\n${IS}${IS}第1段。\n${IS}${IS}【】`);
    // The service comes back on its address without the key, as if it had been revoked.
    const { port } = service;
    await service.stop();
    service = await startService(['--key', 'qm-someone-else', '--port', String(port)]);
    const before = saved().length;
    await page.click('#btn-start');
    await waitForText(page, 'finish-notice', /^生成中断（finish=error）：HTTP 401：.+/);
    assert.equal(await isDisabled(page, 'btn-stop'), true);
    assert.equal(await textOf(page, 'out-text'), '');
    await waitForText(page, 'top-key', '未设置Key');
    assert.equal(await isDisabled(page, 'btn-start'), true);
    assert.equal(saved().length, before);
  });
});
