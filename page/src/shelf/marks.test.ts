import { describe, expect, it } from 'vitest';
import type { ResultFile } from '../bridge/transport';
import { labelLine, resultLabel } from './marks';

const listed = (members: Partial<ResultFile>): ResultFile => ({
  name: 'quillmerev4-093015.txt',
  chars: 10,
  has_meta: true,
  tokens: 3,
  ...members,
});

describe('a listed result label', () => {
  it.each([
    ['a listing without the new members', {}, ['quillmerev4-093015.txt', null, null, null]],
    ['a finished chapter', { title: '第三章 雨夜', finish: 'stop', truncated: false }, ['第三章 雨夜', null, null, null]],
    ['a stopped run', { title: '第三章', finish: 'client_abort' }, ['第三章', null, 'stopped', null]],
    ['a run cut at the limit', { finish: 'length', truncated: true }, ['quillmerev4-093015.txt', null, 'cut', null]],
    ['a truncated run whatever its finish', { finish: 'stop', truncated: true }, ['quillmerev4-093015.txt', null, 'cut', null]],
    ['a failed run', { finish: 'error' }, ['quillmerev4-093015.txt', null, 'failed', null]],
    ['a merged chapter', { kind: 'merged', finish: 'stop' }, ['quillmerev4-093015.txt', null, null, 'merged']],
    ['a rerun of one gap', { kind: 'gap', title: '第三章' }, ['第三章', null, null, 'gap']],
    ['the writer own title over the chapter', { own_title: '定稿', title: '第三章' }, ['定稿', '第三章', null, null]],
  ] as const)('of %s', (_label, members, [name, chapter, end, kind]) =>
    expect(resultLabel(listed(members as Partial<ResultFile>))).toEqual({ name, chapter, end, kind }),
  );
});

describe('a listed result on one line', () => {
  it.each([
    ['without a title or marks', {}, 'quillmerev4-093015'],
    ['with its chapter title', { title: '第三章 雨夜' }, '第三章 雨夜 · quillmerev4-093015'],
    ['stopped and merged', { title: '第三章', finish: 'client_abort', kind: 'merged' }, '第三章 · quillmerev4-093015（已停止 · 合并）'],
    ['cut, a rerun of one gap', { finish: 'length', kind: 'gap' }, 'quillmerev4-093015（到上限截断 · 重写一段）'],
    ['failed', { finish: 'error' }, 'quillmerev4-093015（失败）'],
    ['a self-test under the writer own title', { own_title: '定稿', title: '第三章', kind: 'self_test' }, '定稿 · quillmerev4-093015（自测）'],
  ] as const)('%s', (_label, members, line) =>
    expect(labelLine(listed(members as Partial<ResultFile>))).toBe(line),
  );
});
