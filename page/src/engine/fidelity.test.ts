import { describe, expect, it } from 'vitest';
import { anchorMap } from './anchors';
import { anchorFidelity } from './fidelity';

const IS = '\u3000';
const SLOT = `${IS}${IS}【】`;
const A1 = `${IS}${IS}甲说：“走吧，天黑了。”`;
const A2 = `${IS}${IS}乙在门口站了很久，一句话也没有说。`;
const A3 = `${IS}${IS}丙把灯吹灭，屋里只剩下炉火的光。`;
const skeleton = [A1, SLOT, SLOT, A2, SLOT, A3, SLOT].join('\n');

describe('anchor fidelity', () => {
  it.each([
    ['an exact copy', A2, 'unchanged'],
    ['a copy with another indent', `    ${A2.trim()}`, 'unchanged'],
    ['ASCII punctuation', A2.replace('，', ',').replace('。', '.'), 'punctuation'],
    ['a changed word', `${IS}${IS}乙在门口站了很久，一个字也没有说。`, 'changed'],
    ['a line of its own', `${IS}${IS}窗外的雨越下越大，没有停的意思。`, 'missing'],
  ])('classes %s of the middle anchor by position', (_name, copy, status) => {
    const output = [A1, 'm1', 'm2', copy, 'm3', A3, 'm4'].join('\n');
    const report = anchorFidelity(skeleton, output);
    expect(report?.anchors[1]?.status).toBe(status);
    expect(report?.anchors[0]?.status).toBe('unchanged');
  });

  it.each([
    ['all copied', [A1, 'm', A2, 'n', 'o', A3, 'p', 'q'], [3, 0, 0, 0]],
    ['one in ASCII marks', [A1.replace('：', ':'), 'm', A2, A3, 'p', 'q', 'r', 's'], [2, 1, 0, 0]],
    ['one changed at its end', [A1, 'm', A2.replace('没有说', '不肯讲'), A3], [2, 0, 1, 0]],
    ['one left out', [A1, 'm', 'n', 'o', A3, 'p'], [2, 0, 0, 1]],
  ])('counts the anchors of an output of another line count: %s', (_name, output, expected) => {
    const report = anchorFidelity(skeleton, output.join('\n'));
    const { unchanged, punctuation, changed, missing } = report!.counts;
    expect([unchanged, punctuation, changed, missing]).toEqual(expected);
  });

  it('gives a changed anchor its inline diff and where its copy starts', () => {
    // Another line count, so the anchor is searched for; the change keeps its prefix long enough.
    const copy = `${IS}${IS}乙在门口站了很久，一句话也没说出口。`;
    const output = [A1, 'm1', copy, 'm3', A3].join('\n');
    const entry = anchorFidelity(skeleton, output)!.anchors[1]!;
    expect(entry.status).toBe('changed');
    expect(entry.offset).toBe(output.indexOf(copy));
    expect(entry.diff).toEqual([
      { op: 'same', text: '乙在门口站了很久，一句话也没' },
      { op: 'del', text: '有' },
      { op: 'same', text: '说' },
      { op: 'add', text: '出口' },
      { op: 'same', text: '。' },
    ]);
  });

  it('reports a left-out anchor without a copy and offsets past blank lines', () => {
    const output = ['', A1, '', 'm', '', A3, 'p'].join('\n');
    const report = anchorFidelity(skeleton, output)!;
    expect(report.anchors.map((a) => a.offset)).toEqual([1, -1, output.indexOf(A3)]);
    expect(report.anchors[1]).toMatchObject({ status: 'missing', copy: '', diff: [] });
  });

  it.each([
    ['no anchor', [SLOT, SLOT].join('\n'), 'x\ny'],
    ['no output', skeleton, '\n  \n'],
  ])('has nothing to report with %s', (_name, skel, output) => {
    expect(anchorFidelity(skel, output)).toBeNull();
  });
});

describe('a reworded anchor', () => {
  const reworded = `${IS}${IS}不是招牌，是招牌旁边那棵梧桐树。`;
  const skel = ['# 第二章 老街', A1, SLOT, SLOT, reworded, SLOT, SLOT, A3, SLOT].join('\n');
  const written = `${IS}${IS}不是牌匾，是牌匾旁边那棵老槐树。`;

  it.each([
    ['at its place between its neighbours', ['m1', 'm2', written, 'm3'], 'changed'],
    ['a line earlier than its place', ['m1', written, 'm2', 'm3', 'm4'], 'changed'],
    ['nowhere: the lines between are the model’s own', ['m1', 'm2', 'm3', 'm4'], 'missing'],
  ])('is found %s', (_name, middle, status) => {
    const output = ['# 第二章 老街', A1, ...middle, A3, 'm5', 'm6', 'm7'].join('\n');
    const report = anchorFidelity(skel, output)!;
    const entry = report.anchors[1]!;
    expect(entry.status).toBe(status);
    expect(anchorMap(skel, output).positional).toBe(false);
    if (status === 'changed') {
      expect(entry.copy).toBe(written);
      expect(entry.offset).toBe(output.indexOf(written));
      expect(entry.diff.filter((p) => p.op !== 'same').map((p) => p.text)).toEqual([
        '招',
        '匾',
        '招',
        '匾',
        '梧桐',
        '老槐',
      ]);
    }
  });

  it('is found as the first anchor, after the chapter’s title', () => {
    const skel2 = ['# 第二章 老街', reworded, SLOT, SLOT, A2, SLOT, A3, SLOT].join('\n');
    const output = ['# 第二章 老街', written, 'm1', 'm2', A2, 'm3', A3, 'm4', 'm5'].join('\n');
    expect(anchorFidelity(skel2, output)?.anchors.map((a) => a.status)).toEqual(['changed', 'unchanged', 'unchanged']);
  });

  it('is not looked for where a neighbour was left out too', () => {
    const skel4 = [A1, SLOT, reworded, SLOT, A2, SLOT, A3, SLOT].join('\n');
    const output = [A1, 'm1', written, 'm2', 'm3', A3, 'm4'].join('\n');
    const report = anchorFidelity(skel4, output)!;
    expect(report.anchors.map((a) => a.status)).toEqual(['unchanged', 'missing', 'missing', 'unchanged']);
  });
});
