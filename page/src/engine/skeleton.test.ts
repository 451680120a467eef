import { describe, expect, it } from 'vitest';
import {
  hasSlot,
  hollow,
  isTitleLine,
  lineKind,
  readOutput,
  readSkeleton,
  titleForm,
} from './skeleton';

const IS = '\u3000'; // ideographic space

describe('hollowing', () => {
  const body = Array.from({ length: 9 }, (_, i) => `${IS}${IS}第${i + 1}段。`);
  const expected = {
    out: [
      '# 第一章 雨夜',
      body[0],
      `${IS}${IS}【】`,
      `${IS}${IS}【】`,
      `${IS}${IS}【】`,
      body[4],
      `${IS}${IS}【】`,
      `${IS}${IS}【】`,
      `${IS}${IS}【】`,
      body[8],
    ],
    total: 9,
    kept: 3,
    holes: 6,
    title: '# 第一章 雨夜',
  };

  it.each([
    ['LF, no blank lines', ['第一章 雨夜', ...body].join('\n')],
    ['CR LF with blank lines between paragraphs', ['第一章 雨夜', ...body].join('\r\n\r\n')],
    ['lone CR line ends', ['第一章 雨夜', ...body].join('\r')],
  ])('keeps lines 1, 5, 9 of the body and slots the rest (%s)', (_name, chapter) => {
    const r = hollow(chapter);
    expect(r).toMatchObject(expected);
    expect(r.text).toBe(expected.out.join('\n'));
    expect(r.rows.map((row) => row.kind)).toEqual([
      'title',
      'keep',
      'hole',
      'hole',
      'hole',
      'keep',
      'hole',
      'hole',
      'hole',
      'keep',
    ]);
    expect(r.rows[2]).toEqual({ text: `${IS}${IS}【】`, hole: true, kind: 'hole', src: body[1] });
    expect(r.rows[0]).toEqual({
      text: '# 第一章 雨夜',
      hole: false,
      kind: 'title',
      src: '第一章 雨夜',
    });
  });

  it.each([
    ['第 12 回 with spaces around the number', '第 12 回 大雪', '# 第 12 回 大雪'],
    ['Chinese numerals and 卷', '第二十三卷 山河', '# 第二十三卷 山河'],
    ['lower-case chapter and a digit', 'chapter 7 The Storm', '# chapter 7 The Storm'],
    ['mixed-case CHAPTER with a tab', 'CHAPTER\t12', '# CHAPTER\t12'],
    ['number signs are reduced to one', '## Chapter 3', '# Chapter 3'],
    ['a hash line of any length', '#' + '长'.repeat(60), '# ' + '长'.repeat(60)],
  ])('takes a first line as the title: %s', (_name, first, form) => {
    const r = hollow(`${first}\n正文一\n正文二`);
    expect(r.title).toBe(form);
    expect(r.out).toEqual([form, '正文一', `${IS}${IS}【】`]);
    expect(r.total).toBe(2);
  });

  it.each([
    ['full-width digits', '第１２章 风起'],
    ['a sentence over 40 code units beginning 第一章', '第一章' + '的'.repeat(38)],
    ['chapter without a number', 'chapter seven'],
    ['chapter glued to its number', 'chapter7'],
    ['a heading without 章卷回', '第12节 夜'],
  ])('leaves a first line in the body when it is not a title: %s', (_name, first) => {
    const r = hollow(`${first}\n第二行`);
    expect(r.title).toBe('');
    expect(r.out).toEqual([first, `${IS}${IS}【】`]);
    expect(r.rows[0]!.kind).toBe('keep');
    expect(r.total).toBe(2);
  });

  it('tests only the first non-blank line for a title', () => {
    const r = hollow('\n\n正文\n第二章 后来');
    expect(r.title).toBe('');
    expect(r.out).toEqual(['正文', `${IS}${IS}【】`]);
  });

  it.each([
    ['four ASCII spaces', '    行', '    【】'],
    ['a tab and an ideographic space', `\t${IS}行`, `\t${IS}【】`],
    ['no indent', '行', `${IS}${IS}【】`],
    ['a no-break space, which is not an indent', '\u00a0行', `${IS}${IS}【】`],
  ])('gives a slot the indent of the line it replaces: %s', (_name, line, slot) => {
    expect(hollow(`首行\n${line}`).out).toEqual(['首行', slot]);
  });

  it('drops trailing spaces and tabs but keeps trailing ideographic spaces', () => {
    const r = hollow(`甲 \t \n乙\n丙\n丁\n戊${IS}${IS}`);
    expect(r.out[0]).toBe('甲');
    expect(r.out[4]).toBe(`戊${IS}${IS}`);
    expect(r.rows[1]!.src).toBe('乙');
  });

  it.each([
    ['missing', undefined],
    ['null', null],
    ['blank', ' \r\n\t\u3000\n'],
  ])('gives an empty result for a %s chapter', (_name, chapter) => {
    expect(hollow(chapter)).toEqual({
      out: [],
      rows: [],
      total: 0,
      kept: 0,
      holes: 0,
      title: '',
      text: '',
    });
  });

  it.each([1, 2, 3, 4, 5, 8, 9, 13])('keeps the invariants for %i body lines', (n) => {
    const r = hollow(Array.from({ length: n }, (_, i) => `行${i}`).join('\n'));
    expect(r.kept + r.holes).toBe(r.total);
    expect(r.kept).toBe(Math.ceil(n / 4));
    expect(r.out).toHaveLength(n);
  });

  it('leaves kept lines that hold 【 or begin with # as they are', () => {
    const r = hollow('正文\n甲\n乙\n丙\n【旁白】原文\n');
    expect(r.out[4]).toBe('【旁白】原文');
    expect(r.rows[4]!.kind).toBe('keep');
  });
});

describe('skeleton reading', () => {
  it('drops the label line and blank lines, keeping lines whole', () => {
    expect(readSkeleton('骨架：\na\r\n\n  b')).toEqual(['a\r', '  b']);
  });

  it.each([
    ['骨架', true],
    ['骨架：', true],
    ['骨架:', true],
    ['骨架： \u3000\r', true],
    ['  骨架', false],
    ['骨架：：', false],
    ['骨架内容', false],
  ])('treats %j as a label line: %s', (line, isLabel) => {
    expect(readSkeleton(`${line}\n甲`)).toEqual(isLabel ? ['甲'] : [line, '甲']);
  });

  it('keeps label-like lines in the output reading', () => {
    expect(readOutput('骨架\n\n \n甲\r\n')).toEqual(['骨架', '甲\r']);
  });

  it.each([null, undefined, '', '\n\u3000\n'])('reads %j as no lines', (text) => {
    expect(readSkeleton(text)).toEqual([]);
    expect(readOutput(text)).toEqual([]);
  });
});

describe('line kinds', () => {
  it.each([
    [`${IS}${IS}【】`, 'slot'],
    ['【旁白】他说了很多话', 'slot'],
    ['# 第三章', 'title'],
    [`${IS}#标签`, 'title'],
    ['#【注】', 'slot'],
    [`${IS}${IS}他推开门，走进雨里。`, 'anchor'],
    ['他说：“#不是标题”', 'anchor'],
  ])('%j is a %s line', (line, kind) => {
    expect(lineKind(line)).toBe(kind);
  });

  it.each([
    ['没有括号', false],
    ['只有】', false],
    ['中间【有', true],
  ])('slot presence of %j is %s', (text, present) => {
    expect(hasSlot(text)).toBe(present);
  });

  it('answers the title test and title form for single lines', () => {
    expect(isTitleLine('')).toBe(false);
    expect(isTitleLine(`${IS}第三章 雨夜${IS}`)).toBe(true);
    expect(titleForm(`${IS}### 第三章${IS}`)).toBe('# 第三章');
  });
});
