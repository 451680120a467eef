// "从此处续写" on a chapter far longer than the output limit: each continuation sends only the
// skeleton that remains (what is written goes along as context), writes new lines, and the saved
// chapter is the earlier one followed by the new part with no line twice; from 超分 and then
// from 成果 on the continued result.
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { describe, it } from 'node:test';
import {
  connectedApp,
  nextSecond,
  openResult,
  savedResults,
  startAndWait,
  waitForResults,
} from '../lib/flows.mjs';
import { pollFor } from '../lib/harness.mjs';
import { fillField } from '../lib/ui.mjs';

const KEY = `qm-e2e${randomBytes(8).toString('hex')}`;
const ANCHOR = /^\u3000\u3000[甲乙丙丁戊己庚辛壬癸](\d+)号段落里，作者自己写下的这一句原文。$/;

function longSkeleton(groups) {
  const heads = '甲乙丙丁戊己庚辛壬癸';
  const lines = ['# 第九章 长夜'];
  for (let i = 0; i < groups; i++) {
    lines.push(`\u3000\u3000${heads[i % 10]}${i}号段落里，作者自己写下的这一句原文。`);
    lines.push('\u3000\u3000【】', '\u3000\u3000【】', '\u3000\u3000【】');
  }
  return lines.join('\n');
}

// The number of the author's line, or null for any other line.
const anchorNumber = (line) => {
  const m = ANCHOR.exec(line);
  return m ? Number(m[1]) : null;
};

// The earlier text without its last line, which the cut left unfinished.
const keptOf = (text) => text.slice(0, text.lastIndexOf('\n'));

// The local model writes one line per line of the skeleton it is sent, the author's lines
// unchanged; its own lines may echo any line of the context it read, the author's included, so
// the author's lines are read where the skeleton puts them.
function assertContinues(earlier, more) {
  assert.equal(more.meta.rewrite.kind, 'continue');
  assert.deepEqual(more.meta.rewrite.from, { day: earlier.day, name: earlier.name });
  assert.equal(more.meta.params.skel, earlier.meta.params.skel);
  const kept = keptOf(earlier.text);
  assert.ok(more.text.startsWith(kept + '\n'), 'the earlier chapter comes first, unchanged');
  const part = more.text.slice(kept.length + 1).split('\n');
  const sent = more.meta.rewrite.sent_skel.split('\n').filter((line) => line.trim() !== '');
  // The lines at the author's places; `complete` of them, the rest being cut off.
  const own = (lines, skeleton, complete = lines.length) =>
    skeleton.flatMap((line, i) => (anchorNumber(line) === null || i >= complete ? [] : [lines[i]]));
  part.slice(0, -1).forEach((line, i) => {
    if (anchorNumber(sent[i]) !== null) assert.equal(line, sent[i], `line ${i} of the new part`);
  });
  // What is written is not sent again: the skeleton sent starts where the kept text stops.
  const earlierSkeleton = earlier.meta.params.skel.split('\n').filter((line) => line.trim() !== '');
  const keptLines = kept.split('\n');
  assert.deepEqual(sent, earlierSkeleton.slice(keptLines.length));
  // Every author's line once, in order, up to where the new part stops.
  const numbers = [...own(keptLines, earlierSkeleton.slice(0, keptLines.length)), ...own(part, sent, part.length - 1)].map(
    anchorNumber,
  );
  assert.deepEqual(numbers, numbers.map((_, i) => i));
  assert.ok(own(part, sent, part.length - 1).length > 10, 'the continuation wrote on');
}

describe('continuing a chapter cut at the length limit', () => {
  const suite = connectedApp('continue-rest', KEY);
  const { outDir } = suite;

  it('writes new lines each time and stitches them after the earlier chapter', async () => {
    const { page } = suite.app;
    await fillField(page, 'ta-skel', longSkeleton(200));
    const [cut] = (await startAndWait(page, outDir)).filter((r) => r.meta?.generation?.truncated);
    assert.ok(cut, 'the run was cut at the length limit');
    await pollFor(() => page.$eval('#btn-continue-rest', (n) => !n.hidden), { what: 'the continue button' });
    await nextSecond(outDir);
    await page.click('#btn-continue-rest');
    const second = (await waitForResults(page, outDir, 2)).at(-1);
    assertContinues(cut, second);
    assert.ok(second.meta.generation.truncated, 'long enough to be cut again');

    await openResult(page, second.name);
    await pollFor(() => page.$eval('#btn-result-continue', (n) => !n.hidden), {
      what: 'the continue button of 成果',
    });
    await nextSecond(outDir);
    await page.click('#btn-result-continue');
    const third = (await waitForResults(page, outDir, 3)).at(-1);
    assertContinues(second, third);
    assert.equal(savedResults(outDir).length, 3);
  });
});
