import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import { align } from './align';
import {
  comparisonForm,
  copiesAnchor,
  LOOK_AHEAD,
  prefixSimilarity,
  SIMILARITY_THRESHOLD,
} from './anchors';
import { lineKind, readOutput, readSkeleton, skeletonSpans } from './skeleton';

const IS = '\u3000';
const SLOT = `${IS}${IS}【】`;
const HEADS = '甲乙丙丁戊己庚辛壬癸子丑寅卯辰巳午未申酉';
// Anchors that share no leading character, so only a copy of one can match it.
const anchor = (i: number) => `${IS}${IS}${HEADS[i]}在第${i}段里慢慢地说了一句话。`;
const model = (n: number) => `模型写的第${n}行新内容`;
const lines = (...xs: string[]) => xs.join('\n');
const models = (from: number, count: number) =>
  Array.from({ length: count }, (_, i) => model(from + i));

describe('alignment', () => {
  it.each([
    ['the output copies the anchor', 'A 人类写的第一段文字'],
    ['the output has anything at the anchor position', '完全不同的一行'],
  ])('aligns equal line counts by position: %s', (_name, first) => {
    const result = align(
      lines('A 人类写的第一段文字', SLOT, SLOT, SLOT),
      lines(first, 'x', 'y', 'z'),
    );
    expect(result).toEqual({
      text: 'x\ny\nz',
      kept: 3,
      runs: [3],
      total: 4,
      mode: 'aligned',
      matched: 4,
      anchors: 4,
      dropped: 0,
    });
  });

  it('aligns by anchors when the output has another line count', () => {
    const skeleton = lines(anchor(0), SLOT, SLOT, SLOT, anchor(1), SLOT, SLOT, SLOT);
    const output = lines(anchor(0), 'p', 'q', anchor(1), 'r', 's', 't');
    expect(align(skeleton, output)).toEqual({
      text: 'p\nq\nr\ns\nt',
      kept: 5,
      runs: [2, 3],
      total: 8,
      mode: 'anchored',
      matched: 2,
      anchors: 2,
      dropped: 0,
    });
  });

  it('finds a later anchor through the window and counts the skipped one as dropped', () => {
    const skeleton = lines(
      anchor(0),
      SLOT,
      SLOT,
      SLOT,
      anchor(1),
      SLOT,
      SLOT,
      SLOT,
      anchor(2),
      SLOT,
      SLOT,
      SLOT,
    );
    const output = lines(anchor(0), ...models(1, 6), anchor(2), ...models(7, 3));
    expect(align(skeleton, output)).toEqual({
      text: lines(...models(1, 6), ...models(7, 3)),
      kept: 9,
      runs: [6, 3],
      total: 12,
      mode: 'anchored',
      matched: 2,
      anchors: 3,
      dropped: 1,
    });
  });

  it('finds an anchor copied with other spacing and ASCII marks', () => {
    const a1 = `${IS}${IS}他说：“走吧，天黑了！”她问：‘去哪？’`;
    const a2 = `${IS}${IS}${HEADS[5]}雨下得很大。`;
    const copy1 = `他说:"走吧,天黑了!" 她问:'去哪?'`;
    const copy2 = `\t${HEADS[5]}雨下得很大.`;
    const result = align(lines(a1, SLOT, SLOT, a2, SLOT), lines(copy1, 'm1', copy2, 'm2'));
    expect(result).toMatchObject({ mode: 'anchored', matched: 2, dropped: 0, text: 'm1\nm2' });
  });

  it.each([
    ['ten more code units is a copy (20/30)', 10, true],
    ['fourteen more code units is not (20/34)', 14, false],
  ])('decides a continued anchor by its share of the line: %s', (_name, extra, isCopy) => {
    const a = '一二三四五六七八九十壹贰叁肆伍陆柒捌玖拾';
    expect(a).toHaveLength(20);
    const skeleton = lines(a, SLOT, SLOT, anchor(3), SLOT);
    const copy = a + '续'.repeat(extra);
    const result = align(skeleton, lines(copy, 'm1', anchor(3), 'm2', 'm3', 'm4'));
    if (isCopy) {
      expect(result).toMatchObject({ mode: 'anchored', matched: 2, text: 'm1\nm2\nm3\nm4' });
    } else {
      expect(result).toMatchObject({ mode: null, text: null, matched: 1, anchors: 2 });
    }
  });

  it.each([
    ['an identical line finds it', '短锚五个字', true],
    ['a line with the same five and more does not', '短锚五个字还有更多', false],
  ])('finds an anchor under six code units only when equal: %s', (_name, line, found) => {
    const skeleton = lines('短锚五个字', SLOT, anchor(1), SLOT, anchor(2), SLOT);
    const result = align(skeleton, lines(line, 'm', anchor(1), 'n', anchor(2)));
    expect(result.matched).toBe(found ? 3 : 2);
  });

  it.each([
    [3, null],
    [4, 'anchored'],
  ])('with %i of 10 anchors copied gives mode %s', (copied, mode) => {
    const skeleton = lines(...Array.from({ length: 10 }, (_, i) => [anchor(i), SLOT]).flat());
    const output = lines(...Array.from({ length: copied }, (_, i) => [anchor(i), model(i)]).flat());
    const result = align(skeleton, output);
    expect(result.mode).toBe(mode);
    if (mode === null) {
      expect(result).toEqual({
        text: null,
        mode: null,
        matched: 3,
        anchors: 10,
        note: `对不上：骨架 20 段 / 输出 6 段，锚只命中 3/10`,
      });
    } else {
      expect(result).toMatchObject({ matched: 4, anchors: 10, dropped: 6, runs: [1, 1, 1, 1] });
    }
  });

  it('cannot reach anchors beyond the window once eight in a row are left out', () => {
    const skeleton = lines(...Array.from({ length: 14 }, (_, i) => [anchor(i), SLOT]).flat());
    // Copies anchors 0 to 4, leaves out 5 to 12, then copies 13, which is out of reach.
    const copied = Array.from({ length: 5 }, (_, i) => [anchor(i), model(i)]).flat();
    const result = align(skeleton, lines(...copied, anchor(13), model(13)));
    expect(result).toMatchObject({ mode: 'anchored', matched: 5, anchors: 14, dropped: 9 });
    expect(result.text).toBe(lines(...models(0, 4), model(4), anchor(13), model(13)));
    expect(result.runs).toEqual([1, 1, 1, 1, 3]);
  });

  it('gives a note when every output line is an anchor copy', () => {
    const skeleton = lines(anchor(0), anchor(1), anchor(2));
    expect(align(skeleton, lines(anchor(0), anchor(1), anchor(2)))).toEqual({
      text: null,
      mode: null,
      note: '锚之间没有模型写的段',
      matched: 3,
      anchors: 3,
    });
  });

  it('skips the title position by position and keeps the model title by anchors', () => {
    const skeleton = lines('# 第三章 雨夜', anchor(0), SLOT, SLOT, anchor(1), SLOT);
    expect(
      align(skeleton, lines('第三章 雨夜', anchor(0), 'a', 'b', anchor(1), 'c')),
    ).toMatchObject({
      mode: 'aligned',
      text: 'a\nb\nc',
      runs: [2, 1],
    });
    expect(align(skeleton, lines('第三章 雨夜', anchor(0), 'a', anchor(1), 'c'))).toMatchObject({
      mode: 'anchored',
      text: '第三章 雨夜\na\nc',
      runs: [1, 1, 1],
      anchors: 2,
      total: 6,
    });
  });

  it('ignores blank lines in both texts', () => {
    const skeleton = lines('骨架：', anchor(0), '', SLOT, SLOT, anchor(1), SLOT);
    const single = align(skeleton, lines(anchor(0), 'a', anchor(1), 'b'));
    const double = align(
      skeleton,
      ['', anchor(0), '', 'a', '\u3000', anchor(1), '', 'b', ''].join('\n'),
    );
    expect(double).toEqual(single);
    expect(single).toMatchObject({ mode: 'anchored', text: 'a\nb' });
  });

  it('keeps output lines exactly as they were read', () => {
    const result = align(
      lines('锚一二三四五六', SLOT, SLOT),
      lines('锚一二三四五六', `${IS} 缩进的行\r`, '行尾 '),
    );
    expect(result.text).toBe(`${IS} 缩进的行\r\n行尾 `);
  });

  it.each([
    ['an empty skeleton', '', 'x', '骨架为空'],
    ['a missing skeleton', undefined, 'x', '骨架为空'],
    ['a skeleton that is only a label', '骨架：\n\n', 'x', '骨架为空'],
    ['an empty output', SLOT, ' \n\u3000', '输出为空'],
    [
      'a single anchor',
      lines(anchor(0), SLOT, SLOT),
      lines(anchor(0), 'a'),
      '骨架里的人类原文段太少（<2），没有可用的锚',
    ],
  ])('gives no alignment for %s', (_name, skeleton, output, note) => {
    expect(align(skeleton, output)).toEqual({ text: null, mode: null, note });
  });

  it('never throws and keeps the kept count equal to the sum of the runs', () => {
    const line = fc.oneof(
      fc.constantFrom(
        SLOT,
        '【旁白】',
        '# 标题',
        '',
        '骨架：',
        ' ',
        anchor(0),
        anchor(1),
        anchor(2),
      ),
      fc.string({ unit: fc.constantFrom('甲', '乙', '，', ',', ' ', '【', '#', '“', '\r') }),
    );
    const text = fc.array(line, { maxLength: 40 }).map((xs) => xs.join('\n'));
    fc.assert(
      fc.property(text, text, (skeleton, output) => {
        const result = align(skeleton, output);
        if (result.text === null) {
          expect(result.note).toBeTruthy();
          return;
        }
        const runs = result.runs ?? [];
        expect(runs.reduce((a, b) => a + b, 0)).toBe(result.kept);
        expect(result.text.split('\n')).toHaveLength(result.kept as number);
        expect(runs.every((r) => r > 0)).toBe(true);
        expect(result.dropped).toBe((result.anchors as number) - (result.matched as number));
      }),
      { numRuns: 500 },
    );
  });
});

describe('comparison form and similarity', () => {
  it('removes all white space and maps only the seven marks', () => {
    expect(comparisonForm(`${IS}“甲”，‘乙’。！？： a\tb 、；…—《》Ab`)).toBe(
      `"甲",'乙'.!?:ab、；…—《》Ab`,
    );
  });

  it.each([
    ['empty', '', 'abcdef', 0],
    ['equal short', 'abc', 'abc', 1],
    ['short unequal', 'abcde', 'abcdef', 0],
    ['half the longer', 'abcdefgh', 'abcdxxxxxxxxxxxx', 0.25],
  ])('%s', (_name, a, b, value) => {
    expect(prefixSimilarity(a, b)).toBe(value);
  });
});

// The anchor search walks lines in place instead of building their comparison forms; these check
// it against the plain reading of the rules, on lines built from the characters that matter.
describe('the anchor search against the plain rules', () => {
  const unit = fc.constantFrom(
    ...['甲', '乙', '丙', '，', ',', '。', '.', '“', '"', '’', "'", ' ', IS, '\t'],
  );
  const line = fc.string({ unit, maxLength: 14 });

  it('takes a line for a copy exactly when the similarity of the forms reaches the threshold', () => {
    const stem = fc.string({ unit, minLength: 4, maxLength: 12 });
    const pair = fc.oneof(
      fc.tuple(line, line),
      fc.tuple(stem, line, line).map(([s, x, y]) => [s + x, s + y] as [string, string]),
    );
    fc.assert(
      fc.property(pair, ([a, b]) => {
        const similarity = prefixSimilarity(comparisonForm(a), comparisonForm(b));
        expect(copiesAnchor(a, b)).toBe(similarity >= SIMILARITY_THRESHOLD);
      }),
      { numRuns: 3000 },
    );
  });

  it('finds the same anchors as a search over the built forms', () => {
    const stems = ['甲乙丙甲乙丙', '乙丙甲乙丙甲', '丙甲乙丙甲乙'];
    const skelLine = fc.oneof(
      fc.constantFrom(SLOT, '# 标题', '骨架：', ''),
      fc.tuple(fc.constantFrom(...stems), line).map(([s, x]) => s + x),
    );
    const outLine = fc.oneof(
      fc.tuple(fc.constantFrom(...stems), line).map(([s, x]) => s + x),
      line,
    );
    const text = (l: fc.Arbitrary<string>) =>
      fc.array(l, { maxLength: 30 }).map((xs) => xs.join('\n'));
    fc.assert(
      fc.property(text(skelLine), text(outLine), (skeleton, output) => {
        const anchors = readSkeleton(skeleton)
          .filter((l) => lineKind(l) === 'anchor')
          .map(comparisonForm);
        const out = readOutput(output);
        let next = 0;
        let hits = 0;
        const kept: string[] = [];
        for (const l of out) {
          const form = comparisonForm(l);
          const last = Math.min(next + LOOK_AHEAD, anchors.length);
          let copy = false;
          for (let a = next; a < last && !copy; a++) {
            if (prefixSimilarity(anchors[a] as string, form) >= SIMILARITY_THRESHOLD) {
              copy = true;
              hits++;
              next = a + 1;
            }
          }
          if (!copy) kept.push(l);
        }
        const result = align(skeleton, output);
        if (result.mode === 'anchored') {
          expect(result.matched).toBe(hits);
          expect(result.text).toBe(kept.join('\n'));
        } else if (result.mode === null && result.matched !== undefined) {
          expect(result.matched).toBe(hits);
        }
      }),
      { numRuns: 1000 },
    );
  });

  it('reads line kinds in place as the kind of each line read', () => {
    const skelLine = fc.oneof(
      fc.constantFrom(...[SLOT, '【旁白】说', '# 标题', ' #x', '骨架：', '  骨架', '骨架 ', '', '\r']),
      line,
    );
    fc.assert(
      fc.property(fc.array(skelLine, { maxLength: 20 }), (xs) => {
        const text = xs.join('\n');
        expect(skeletonSpans(text).kinds).toEqual(readSkeleton(text).map(lineKind));
      }),
      { numRuns: 1000 },
    );
  });
});
