import { describe, expect, it } from 'vitest';
import type { ManuscriptFile, ManuscriptFiles } from '../bridge/transport';
import {
  acceptWrite,
  afterWrite,
  chapterInput,
  chaptersOf,
  contextFor,
  isSkeletonName,
  skeletonNameFor,
} from './manuscript';

const file = (name: string, text: string | null): ManuscriptFile => ({
  name,
  text,
  encoding: text === null ? null : 'UTF-8',
  fingerprint: `${text?.length ?? 0}-0`,
  error: text === null ? '无法识别的文本编码' : null,
});

const folder: ManuscriptFiles = {
  path: '/书',
  kind: 'folder',
  files: [
    file('第10章.txt', '第十章\n拾'),
    file('第2章.txt', '第二章 雨夜\n贰'),
    file('第1章.txt', '第一章\n壹'),
    file('第2章.SKEL.txt', '# 第二章 雨夜\n　　【】'),
    file('坏.txt', null),
  ],
};

const book: ManuscriptFiles = {
  path: '/书/全书.txt',
  kind: 'file',
  files: [file('全书.txt', '第一章\n甲\n第二章\n乙\n第三章\n丙'), file('全书-3.skel.txt', '【】')],
};

describe('the skeleton file convention', () => {
  it.each([
    ['folder', '第3章.txt', 3, '第3章.skel.txt'],
    ['folder', 'a.TXT', 1, 'a.skel.txt'],
    ['file', '全书.txt', 3, '全书-3.skel.txt'],
  ] as const)('a %s chapter %s has the skeleton of place %s named %s', (kind, name, place, skel) => {
    expect(skeletonNameFor(kind, name, place)).toBe(skel);
    expect(isSkeletonName(skel)).toBe(true);
    expect(isSkeletonName(name)).toBe(false);
  });
});

describe('a manuscript chapters', () => {
  it('orders a folder, leaves out skeletons and unreadable files, and finds skeletons', () => {
    const chapters = chaptersOf(folder);
    expect(chapters.map((c) => [c.key, c.title])).toEqual([
      ['第1章.txt', '第一章'],
      ['第2章.txt', '第二章 雨夜'],
      ['第10章.txt', '第十章'],
    ]);
    expect(chapterInput(chapters[1]!)).toEqual({ box: 'skeleton', text: '# 第二章 雨夜\n　　【】' });
    expect(chapterInput(chapters[2]!)).toEqual({ box: 'hollow', text: '第十章\n拾' });
  });

  it('splits a one-file book and keys its chapters by place', () => {
    const chapters = chaptersOf(book);
    expect(chapters.map((c) => [c.key, c.title, c.text])).toEqual([
      ['全书.txt#1', '第一章', '第一章\n甲\n'],
      ['全书.txt#2', '第二章', '第二章\n乙\n'],
      ['全书.txt#3', '第三章', '第三章\n丙'],
    ]);
    expect(chapters[2]!.skeleton).toBe('【】');
    expect(chapters[0]!.skeleton).toBeNull();
  });
});

describe('the context of chapter N', () => {
  const chapters = chaptersOf(folder);
  it.each([
    ['the first chapter', 0, new Map<string, string>(), { p1: '', p2: '' }],
    ['the second', 1, new Map<string, string>(), { p1: '', p2: '第一章\n壹' }],
    ['from the manuscript', 2, new Map<string, string>(), { p1: '第一章\n壹', p2: '第二章 雨夜\n贰' }],
    ['an accepted text first', 2, new Map([['第2章.txt', '采用的第二章']]), { p1: '第一章\n壹', p2: '采用的第二章' }],
  ])('of %s', (_label, index, accepted, expected) =>
    expect(contextFor(chapters, index, accepted)).toEqual(expected),
  );
});

describe('accepting a result', () => {
  it('writes a folder chapter whole with its own title line', () => {
    const second = chaptersOf(folder)[1]!;
    expect(acceptWrite(second, '# 第二章 雨夜\n新贰', null)).toEqual({
      name: '第2章.txt',
      text: '第二章 雨夜\n新贰',
    });
  });

  it('writes the whole book with the chapter span replaced, and reads the spans again after', () => {
    const bookText = book.files[0]!.text!;
    const second = chaptersOf(book)[1]!;
    const write = acceptWrite(second, '# 第二章\n新乙\n再一行', bookText);
    expect(write).toEqual({ name: '全书.txt', text: '第一章\n甲\n第二章\n新乙\n再一行\n第三章\n丙' });
    const next = afterWrite(book, write.name, write.text, '99-0');
    expect(chaptersOf(next).map((c) => c.text)).toEqual([
      '第一章\n甲\n',
      '第二章\n新乙\n再一行\n',
      '第三章\n丙',
    ]);
    expect(next.files[0]!.fingerprint).toBe('99-0');
  });
});
