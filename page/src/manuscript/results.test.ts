import { describe, expect, it } from 'vitest';
import { chaptersOf } from './manuscript';
import { holdsResult, readResultOf } from './results';

const folder = (text: string) =>
  chaptersOf({
    path: '/书',
    kind: 'folder',
    files: [{ name: '第3章.txt', text, encoding: 'UTF-8', fingerprint: '', error: null }],
  })[0]!;

describe('whether the book holds a result', () => {
  it.each([
    ['the result under the chapter’s own title', '第三章 雨夜\n新的\n', '# 第三章 雨夜\n新的', true],
    ['with other trailing breaks', '第三章 雨夜\n新的', '# 第三章 雨夜\n新的\n\n', true],
    ['the chapter as it was', '第三章 雨夜\n旧的\n', '# 第三章 雨夜\n新的', false],
    ['a chapter without a title', '新的', '新的', true],
  ])('%s', (_label, chapter, result, expected) =>
    expect(holdsResult(folder(chapter), result)).toBe(expected),
  );
});

describe('a read result', () => {
  it.each([
    ['finished', 'stop', false, true],
    ['stopped', 'client_abort', false, false],
    ['cut', 'stop', true, false],
    ['failed', 'error', false, false],
  ])('counts as finished when %s: %s', (_label, finish, truncated, expected) => {
    const meta = JSON.stringify({
      generation: { finish, truncated },
      manuscript: '/书',
      chapter: { key: '第3章.txt', place: 3, title: '第三章' },
    });
    expect(readResultOf('正文', meta)).toEqual({
      text: '正文',
      manuscript: '/书',
      chapter: '第3章.txt',
      finished: expected,
    });
  });

  it('belongs to no chapter without the members', () =>
    expect(readResultOf('正文', null)).toEqual({
      text: '正文',
      manuscript: null,
      chapter: null,
      finished: false,
    }));
});
