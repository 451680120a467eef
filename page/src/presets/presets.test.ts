import { describe, expect, it } from 'vitest';
import { isBlank, trimWhiteSpace } from '../text/whitespace';
import { isTitleLine, lineKind, readSkeleton } from '../engine/skeleton';
import {
  DEFAULT_PRESET_POSITION,
  PICKER_ENTRIES,
  SKELETON_PLACEHOLDER,
  loadPreset,
  skeletonPlaceholder,
  type Preset,
} from './presets';

type Indent = 'ideographic' | 'spaces' | 'none';

const INDENTS: Record<Indent, string> = { ideographic: '\u3000\u3000', spaces: '    ', none: '' };

const EXPECTED: readonly { id: string; title: string; indent: Indent }[] = [
  { id: 'preset-1', title: '预设一', indent: 'ideographic' },
  { id: 'preset-2', title: '预设二', indent: 'ideographic' },
  { id: 'preset-3', title: '预设三', indent: 'spaces' },
  { id: 'preset-4', title: '预设四', indent: 'ideographic' },
  { id: 'preset-5', title: '预设五', indent: 'none' },
  { id: 'preset-6', title: '预设六', indent: 'ideographic' },
  { id: 'preset-7', title: '预设七', indent: 'ideographic' },
  { id: 'preset-8', title: '预设八', indent: 'none' },
  { id: 'preset-9', title: '预设九', indent: 'ideographic' },
];

const PRESETS = await Promise.all(EXPECTED.map((_, position) => loadPreset(position)));

const CASES = EXPECTED.map((expected, position) => ({
  ...expected,
  preset: PRESETS[position] as Preset,
}));

const HEADING = /^第([0-9零一二三四五六七八九十百千万两]+)章[ \u3000](\S.*)$/;
// A paragraph ends a sentence (or opens a quotation with a colon), possibly inside closing quotes
// or brackets; a line that stops anywhere else is prose broken in the middle of a sentence.
const SENTENCE_END = /[。！？…—～：.!?]["”’」』）)]*$/;
const CJK = /[\u4e00-\u9fff]/;

const DIGITS: Record<string, number> = {
  零: 0, 一: 1, 二: 2, 两: 2, 三: 3, 四: 4, 五: 5, 六: 6, 七: 7, 八: 8, 九: 9,
};
const UNITS: Record<string, number> = { 十: 10, 百: 100, 千: 1000, 万: 10000 };

function chapterNumber(numeral: string): number {
  if (/^[0-9]+$/.test(numeral)) return Number(numeral);
  let total = 0;
  let section = 0;
  let digit = 0;
  for (const ch of numeral) {
    const unit = UNITS[ch];
    if (unit === undefined) {
      digit = DIGITS[ch] as number;
    } else if (unit === 10000) {
      total += (section + digit) * unit;
      section = 0;
      digit = 0;
    } else {
      section += (digit || 1) * unit;
      digit = 0;
    }
  }
  return total + section + digit;
}

function heading(line: string | undefined): { number: number; text: string } {
  const match = HEADING.exec(line ?? '');
  expect(match, 'chapter heading: ' + line).not.toBeNull();
  return { number: chapterNumber(match?.[1] ?? ''), text: line ?? '' };
}

function firstLine(text: string): string {
  return text.split('\n')[0] ?? '';
}

// A paragraph line: the preset's indent, then prose that starts and ends like a sentence does.
function expectParagraph(line: string, indent: string): void {
  expect(line.startsWith(indent), 'indent of: ' + line).toBe(true);
  const rest = line.slice(indent.length);
  expect(rest.length > 0 && !isBlank(rest.charAt(0)), 'extra white space: ' + line).toBe(true);
  expect(rest, 'no trailing white space').toBe(trimWhiteSpace(rest));
  expect(rest).not.toContain('【');
  expect(CJK.test(rest), 'Chinese prose: ' + line).toBe(true);
  expect(SENTENCE_END.test(rest), 'ends a sentence: ' + line).toBe(true);
}

function bodyOf(chapter: string, indent: Indent): string[] {
  const lines = chapter.split('\n').slice(1);
  if (indent !== 'spaces') return lines;
  // The default preset separates its paragraphs by one empty line, also after the heading.
  lines.forEach((line, i) => {
    if (i % 2 === 0) expect(line, 'separator line ' + i).toBe('');
  });
  expect(lines.length % 2, 'ends on a paragraph').toBe(0);
  return lines.filter((_, i) => i % 2 === 1);
}

describe('the preset list', () => {
  it('holds the nine presets in order, the third being the default', () => {
    expect(PRESETS.map((p) => [p.id, p.title])).toEqual(EXPECTED.map((e) => [e.id, e.title]));
    expect(PRESETS[DEFAULT_PRESET_POSITION]?.id).toBe('preset-3');
  });

  it.each([
    { name: 'first', position: 0, id: 'preset-1' },
    { name: 'last', position: 8, id: 'preset-9' },
    { name: 'past the end', position: 9, id: 'preset-3' },
    { name: 'negative', position: -1, id: 'preset-3' },
    { name: 'fractional', position: 1.5, id: 'preset-3' },
    { name: 'not a number', position: Number.NaN, id: 'preset-3' },
  ])('finds the preset at a $name position', async ({ position, id }) => {
    expect(await loadPreset(position)).toEqual(PRESETS.find((p) => p.id === id));
  });

  it('offers an empty first picker entry, then each preset by position', () => {
    expect(PICKER_ENTRIES[0]).toEqual({ value: '', text: '示例预设…' });
    const rest = PICKER_ENTRIES.slice(1);
    expect(rest.map((e) => PRESETS[Number(e.value)]?.title)).toEqual(rest.map((e) => e.text));
    expect(rest.map((e) => e.value)).toEqual(['0', '1', '2', '3', '4', '5', '6', '7', '8']);
  });

  it('tells the novels apart: no two presets share a chapter heading or a text', () => {
    const headings = PRESETS.flatMap((p) => [p.p1, p.p2, p.skel.slice(2)].map(firstLine));
    expect(new Set(headings).size).toBe(headings.length);
    const texts = PRESETS.flatMap((p) => [p.p1, p.p2, p.skel]);
    expect(new Set(texts).size).toBe(texts.length);
  });
});

describe.each(CASES)('$id', ({ preset, indent }) => {
  const pad = INDENTS[indent];

  it('is stored as plain LF text without a byte-order mark or a final line break', () => {
    for (const text of [preset.p1, preset.p2, preset.skel]) {
      expect(text.charCodeAt(0)).not.toBe(0xfeff);
      expect(text).not.toContain('\r');
      expect(text.endsWith('\n')).toBe(false);
    }
  });

  it.each(['p1', 'p2'] as const)('has a whole chapter in %s, one paragraph per line', (field) => {
    const chapter = preset[field];
    expect(chapter.length).toBeGreaterThanOrEqual(2182);
    expect(chapter.length).toBeLessThanOrEqual(3807);
    heading(firstLine(chapter));
    const body = bodyOf(chapter, indent);
    expect(body.length).toBeGreaterThan(10);
    body.forEach((line) => expectParagraph(line, pad));
  });

  it('continues chapter by chapter: p1, p2, then the skeleton of the next', () => {
    const first = heading(firstLine(preset.p1));
    const second = heading(firstLine(preset.p2));
    const titleLine = firstLine(preset.skel);
    expect(titleLine.startsWith('# ')).toBe(true);
    const third = heading(titleLine.slice(2));
    expect([second.number - first.number, third.number - second.number]).toEqual([1, 1]);
  });

  it('has a skeleton that keeps exactly the lines 4n+1', () => {
    expect(preset.skel.length).toBeGreaterThanOrEqual(785);
    expect(preset.skel.length).toBeLessThanOrEqual(1257);
    const lines = readSkeleton(preset.skel);
    expect(lines[0]).toBe(firstLine(preset.skel));
    expect(lineKind(lines[0] ?? '')).toBe('title');
    const body = lines.slice(1);
    const kinds = body.map(lineKind);
    expect(kinds).toEqual(body.map((_, i) => (i % 4 === 0 ? 'anchor' : 'slot')));
    const slots = body.filter((line) => lineKind(line) === 'slot');
    expect(slots.length).toBeGreaterThanOrEqual(19);
    expect(slots.length).toBeLessThanOrEqual(64);
    expect(new Set(slots)).toEqual(new Set([pad + '【】']));
  });

  it('keeps real paragraphs of the new chapter as its anchors', () => {
    const anchors = readSkeleton(preset.skel).filter((line) => lineKind(line) === 'anchor');
    expect(new Set(anchors).size).toBe(anchors.length);
    const earlier = new Set([...preset.p1.split('\n'), ...preset.p2.split('\n')]);
    for (const anchor of anchors) {
      expectParagraph(anchor, pad);
      expect(isTitleLine(anchor), 'anchor reads as a heading: ' + anchor).toBe(false);
      expect(trimWhiteSpace(anchor).length).toBeGreaterThanOrEqual(12);
      expect(earlier.has(anchor), 'copied from an earlier chapter: ' + anchor).toBe(false);
    }
  });
});

describe('the skeleton placeholder', () => {
  it('shows the default skeleton as a title and its first group', () => {
    const lines = SKELETON_PLACEHOLDER.split('\n');
    expect(lines).toEqual(readSkeleton((PRESETS[DEFAULT_PRESET_POSITION] as Preset).skel).slice(0, 6));
    expect(lines.map(lineKind)).toEqual(['title', 'anchor', 'slot', 'slot', 'slot', 'anchor']);
  });

  it.each([
    { name: 'empty', skel: '', placeholder: '用【】标出非4n+1行。' },
    { name: 'only white space', skel: ' \n\u3000\u3000\n\t', placeholder: '用【】标出非4n+1行。' },
    { name: 'shorter than six lines', skel: '# 题\n甲\n【】', placeholder: '# 题\n甲\n【】' },
    {
      name: 'blank lines between',
      skel: '\n# 题\n\n甲\n \n【】\n【】\n\u3000\n【】\n乙\n【】',
      placeholder: '# 题\n甲\n【】\n【】\n【】\n乙',
    },
  ])('from a skeleton that is $name', ({ skel, placeholder }) => {
    expect(skeletonPlaceholder(skel)).toBe(placeholder);
  });
});
