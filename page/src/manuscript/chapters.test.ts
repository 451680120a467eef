import { describe, expect, it } from 'vitest';
import {
  acceptedChapterText,
  chapterNumber,
  orderChapters,
  parseNumeral,
  replaceChapter,
  splitBook,
} from './chapters';

describe('chapter numerals', () => {
  it.each([
    ['12', 12],
    ['三', 3],
    ['十', 10],
    ['十二', 12],
    ['二十', 20],
    ['一百零五', 105],
    ['两千三百', 2300],
    ['一万二千', 12000],
    ['一二三', 123],
    ['零', 0],
    ['１２', null],
    ['三x', null],
  ])('%s reads as %s', (text, number) => expect(parseNumeral(text)).toBe(number));
});

describe('chapter order', () => {
  it.each([
    ['第…章 in the name', { name: '第十二章 雨夜.txt', text: '' }, 12],
    ['第 N 回 with spaces', { name: '第 3 回.txt', text: '' }, 3],
    ['Chapter N in the name', { name: 'chapter 7.txt', text: '' }, 7],
    ['plain digits', { name: '003-雨夜.txt', text: '' }, 3],
    ['the title line', { name: '雨夜.txt', text: '\n　第五章 雨夜\n正文' }, 5],
    ['a # title line', { name: '雨夜.txt', text: '# Chapter 9\n正文' }, 9],
    ['neither', { name: '后记.txt', text: '　　全书完。' }, null],
    ['prose beginning like a heading is no title', { name: 'x.txt', text: '第一章'.repeat(15) }, null],
  ])('takes the number of %s', (_label, file, number) => expect(chapterNumber(file)).toBe(number));

  it('orders by number, numberless last, then by name', () => {
    const files = ['后记.txt', '第十章.txt', '第2章.txt', '序.txt', '第一章.txt', '第2章 重写.txt'];
    expect(orderChapters(files.map((name) => ({ name, text: '' }))).map((f) => f.name)).toEqual([
      '第一章.txt',
      '第2章 重写.txt',
      '第2章.txt',
      '第十章.txt',
      '后记.txt',
      '序.txt',
    ]);
  });
});

const titles = (book: string) => splitBook(book).map((c) => c.title);

describe('splitting one file', () => {
  it.each([
    ['Chinese numerals', '第一章 开端\n甲\n第二章 雨夜\n乙\n', ['第一章 开端', '第二章 雨夜']],
    ['ASCII numbers and 回', '第1回\n甲\n第 2 回 夜\n乙', ['第1回', '第 2 回 夜']],
    ['Chapter N in any case', 'CHAPTER 1\na\nchapter 2 Rain\nb', ['CHAPTER 1', 'chapter 2 Rain']],
    ['# titles', '# 楔子\n甲\n## 第一章\n乙', ['楔子', '第一章']],
    ['a book without titles', '　　甲\n　　乙\n', ['']],
    ['text before the first title', '序：写在前面\n第一章\n甲', ['', '第一章']],
    ['a title quoted inside a chapter', '第一章\n“第二章 雨夜”是他的书名。\n甲\n第二章\n乙', ['第一章', '第二章']],
    ['an earlier heading inside a later chapter', '第一章\n甲\n第二章\n第一章里他说过。\n乙', ['第一章', '第二章']],
    ['a volume starts its chapters again', '第一卷\n第一章\n甲\n第二卷\n第一章\n乙', ['第一卷', '第一章', '第二卷', '第一章']],
    ['a long line beginning 第一章', '第一章' + '字'.repeat(40) + '\n甲', ['']],
  ])('%s', (_label, book, expected) => expect(titles(book)).toEqual(expected));

  it('gives spans that cover the book exactly', () => {
    const book = '前言\n第一章 开端\n甲\n\n第二章\n乙';
    const chapters = splitBook(book);
    expect(chapters.map((c) => c.text).join('')).toBe(book);
    expect(chapters.map((c) => [c.start, c.end])).toEqual([
      [0, 3],
      [3, 13],
      [13, 18],
    ]);
  });
});

describe('accepting a result into a chapter', () => {
  it.each([
    ['keeps the chapter own title line', '\n第三章 雨夜\n旧', '# 第三章 雨夜\n新\n', '\n第三章 雨夜\n新\n'],
    ['takes a result without a title whole', '第三章 雨夜\n旧', '新', '新'],
    ['takes the result whole when the chapter has no title', '旧\n旧', '# 第三章\n新', '# 第三章\n新'],
  ])('%s', (_label, previous, result, expected) =>
    expect(acceptedChapterText(previous, result)).toBe(expected),
  );

  it('replaces one chapter of a book and leaves the others as they were', () => {
    const book = '第一章\n甲\n\n第二章\n乙\n第三章\n丙';
    const second = splitBook(book)[1]!;
    const text = acceptedChapterText(second.text, '# 第二章\n新乙\n');
    expect(replaceChapter(book, second, text)).toBe('第一章\n甲\n\n第二章\n新乙\n第三章\n丙');
    const last = splitBook(book)[2]!;
    expect(replaceChapter(book, last, '第三章\n新丙')).toBe('第一章\n甲\n\n第二章\n乙\n第三章\n新丙');
  });
});
