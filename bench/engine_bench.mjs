// Times hollowing, the anchor map and the alignment on a chapter of 100,000 lines (or as many
// as given, 1,000,000 for the long case) and prints the figures.
// Run from the page folder: cd page && node --import tsx ../bench/engine_bench.mjs [lines]
import { align } from '../page/src/engine/align.ts';
import { anchorMap, changedCopies, outputGaps } from '../page/src/engine/anchors.ts';
import { hollow } from '../page/src/engine/skeleton.ts';

const LINES = Number(process.argv[2]) || 100_000;
const ROUNDS = 7;
const IS = '\u3000';
const WORDS = '雨夜里他推开门看见灯火摇晃她低声说走吧我们还来得及风从山口吹来';

function sentence(i) {
  let s = '';
  for (let k = 0; k < 18 + (i % 23); k++) s += WORDS[(i * 7 + k * 13) % WORDS.length];
  return `${IS}${IS}${i}号${s}，“${WORDS[i % WORDS.length]}”。`;
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

function time(label, fn, units) {
  fn();
  const samples = [];
  let result;
  for (let r = 0; r < ROUNDS; r++) {
    const start = performance.now();
    result = fn();
    samples.push(performance.now() - start);
  }
  const ms = median(samples);
  const rate = Math.round(units / (ms / 1000)).toLocaleString('en-US');
  console.log(`${label.padEnd(34)} median ${ms.toFixed(1).padStart(7)} ms  (${rate} lines/s)`);
  return result;
}

const chapter = ['第一章 雨夜', ...Array.from({ length: LINES }, (_, i) => sentence(i))].join('\n');
console.log(
  `chapter: ${LINES.toLocaleString('en-US')} lines, ${chapter.length.toLocaleString('en-US')} code units`,
);

const skeleton = time('hollowing', () => hollow(chapter), LINES);

// The model's output: anchors copied with their spacing and marks changed, slots written, one
// anchor in fifty left out, so that the line counts differ and the anchor search has to run.
const output = [];
skeleton.out.forEach((line, i) => {
  if (i === 0) return;
  if (skeleton.rows[i].kind === 'keep') {
    if (i % 200 === 1) return;
    output.push(
      line
        .replace(/^\u3000+/, '')
        .replace('，', ',')
        .replace('。', '.'),
    );
  } else {
    output.push(`${IS}${IS}模型写的第${i}行，接着上文往下写。`);
  }
});
const text = output.join('\n');
const map = time('anchor map by anchors', () => anchorMap(skeleton.text, text), output.length);
console.log(`  usable ${map.usable}, hits ${map.hits}/${map.anchors.length}`);
time('gaps of the map', () => outputGaps(map), output.length);
// Every left-out anchor is looked for at its place between its neighbours' copies.
time('reworded anchors of the map', () => changedCopies(map), output.length);
const anchored = time(
  'alignment by anchors',
  () => align(skeleton.text, output.join('\n')),
  output.length,
);
console.log(
  `  mode ${anchored.mode}, matched ${anchored.matched}/${anchored.anchors}, dropped ${anchored.dropped}`,
);

const same = skeleton.out
  .map((line, i) => (skeleton.rows[i].hole ? `模型写的第${i}行` : line))
  .join('\n');
const positional = time(
  'alignment by position',
  () => align(skeleton.text, same),
  skeleton.out.length,
);
console.log(`  mode ${positional.mode}, kept ${positional.kept}`);
