// Prints the contrast ratios (WCAG 2 relative luminance) of the page's colour pairs that carry
// meaning, read from both palettes of the style sheet: texts want 4.5 to 1, marks 3 to 1.
// Run: node bench/contrast.mjs
import { readFileSync } from 'node:fs';

const sheet = readFileSync(new URL('../page/src/ui/page.css', import.meta.url), 'utf8');

function palette(selector) {
  const start = sheet.indexOf(`${selector} {`);
  const body = sheet.slice(start, sheet.indexOf('}', start));
  return Object.fromEntries([...body.matchAll(/(--[-a-z0-9]+):\s*(#[0-9a-f]{6})/gi)].map((m) => [m[1], m[2]]));
}

const linear = (v) => (v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4);
const luminance = (hex) => {
  const [r, g, b] = hex.slice(1).match(/../g).map((h) => linear(parseInt(h, 16) / 255));
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
};
const ratio = (a, b) => {
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
};

const PAIRS = [
  ['over-limit counter on the page', '--over', '--bg', 4.5],
  ['over-limit counter on a box', '--over', '--panel', 4.5],
  ['link on the page', '--link', '--bg', 4.5],
  ['link on a box', '--link', '--panel', 4.5],
  ['「纯AI」 stripe against the pane', '--stripe', '--surface', null],
  ['「纯AI」 stripe mark against the pane', '--stripe-mark', '--surface', 3],
  ['text on the stripe', '--text', '--stripe', 4.5],
  ['error notice text', '--danger-text', '--danger-bg', 4.5],
  ['find mark against the output', '--find-mark', '--surface', 3],
];

const dark = palette(':root');
const themes = { dark, light: { ...dark, ...palette(':root[data-theme="light"]') } };
for (const [theme, colours] of Object.entries(themes)) {
  console.log(theme);
  for (const [what, fg, bg, wanted] of PAIRS) {
    const figure = ratio(colours[fg], colours[bg]);
    const verdict = wanted === null ? '' : figure >= wanted ? ` (≥ ${wanted})` : ` (below ${wanted})`;
    console.log(`  ${what}: ${colours[fg]} on ${colours[bg]} ${figure.toFixed(2)}:1${verdict}`);
  }
}
