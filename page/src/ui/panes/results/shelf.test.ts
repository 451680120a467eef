// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { ResultDay } from '../../../bridge/transport';
import { fakeTransport, mount, settle, type Mounted } from '../../testing';
import { CONFIRM_EMPTY_MS, CONFIRM_EMPTY_NOTICE } from './shelf';

afterEach(() => {
  vi.useRealTimers();
});

const DAY = '2026-03-08';
const listing = (files: ResultDay['files']): ResultDay[] => [{ day: DAY, files }];
const CHAPTER = { name: 'quillmerev4-101500.txt', chars: 5, has_meta: true, tokens: null, title: '第三章 雨夜' };
const OTHER = { name: 'quillmerev4-090000.txt', chars: 5, has_meta: true, tokens: null };

async function opened(files: ResultDay['files'] = [CHAPTER, OTHER]) {
  const fake = fakeTransport();
  vi.mocked(fake.shell.listResults).mockResolvedValue(listing(files));
  vi.mocked(fake.shell.readResult).mockResolvedValue({ text: '正文', meta: '{}' });
  const m = await mount({ fake, storage: { 'quil.example.seeded': '1' } });
  await m.controller.actions.viewResult(DAY, CHAPTER.name);
  return m;
}

const item = (m: Mounted, name: string) =>
  [...m.byId('results-list').querySelectorAll<HTMLElement>('.ritem')].find((n) => n.dataset.name === name);
const toast = (m: Mounted) => (m.byId('toast').hidden ? null : m.byId('toast').textContent);
type ShelfOp = 'setResultTitle' | 'removeResult' | 'restoreResult' | 'emptyTrash';
const calls = (m: Mounted, op: ShelfOp) => vi.mocked(m.fake.shell[op]).mock.calls;

function enter(m: Mounted, text: string) {
  const field = m.byId<HTMLInputElement>('result-title');
  field.value = text;
  field.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter' }));
}

describe('naming a result', () => {
  it.each([
    ['a title of its own', '  定稿  ', '定稿', '定稿第三章 雨夜', '已命名：定稿'],
    ['a blank title, which removes it', '   ', '', '第三章 雨夜', '已去掉自己的标题'],
  ])('saves %s on Enter and shows it in the list, the item kept open', async (_label, typed, sent, shown, notice) => {
    const m = await opened();
    await m.click('btn-result-name');
    expect([m.byId('result-title').hidden, m.byId('btn-result-name').hidden]).toEqual([false, true]);
    enter(m, typed);
    await settle();
    expect(calls(m, 'setResultTitle')).toEqual([['', DAY, CHAPTER.name, sent]]);
    expect(item(m, CHAPTER.name)?.querySelector('.rtitle')?.textContent).toBe(shown);
    expect(item(m, CHAPTER.name)?.className).toBe('ritem active');
    expect([m.byId('result-title').hidden, toast(m)]).toEqual([true, notice]);
  });

  it('keeps the field open and says why when the title cannot be written', async () => {
    const m = await opened();
    vi.mocked(m.fake.shell.setResultTitle).mockRejectedValueOnce('元数据文档不是 JSON 对象（x）');
    await m.click('btn-result-name');
    enter(m, '定稿');
    await settle();
    expect([m.byId('result-title').hidden, toast(m)]).toEqual([false, '命名失败：元数据文档不是 JSON 对象（x）']);
    expect(item(m, CHAPTER.name)?.querySelector('.rtitle')?.textContent).toBe('第三章 雨夜');
  });

  it('offers the title it has and forgets the field on Escape', async () => {
    const m = await opened([{ ...CHAPTER, own_title: '初稿' }]);
    await m.click('btn-result-name');
    const field = m.byId<HTMLInputElement>('result-title');
    expect(field.value).toBe('初稿');
    field.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    expect([field.hidden, calls(m, 'setResultTitle')]).toEqual([true, []]);
  });
});

describe('removing a result', () => {
  it('moves the opened one to the trash, and 撤销 brings it back and opens it', async () => {
    const m = await opened();
    vi.mocked(m.fake.shell.removeResult).mockResolvedValueOnce({ day: DAY, name: CHAPTER.name, trashed: 'quillmerev4-101500~2.txt' });
    vi.mocked(m.fake.shell.listResults).mockResolvedValueOnce(listing([OTHER]));
    await m.click('btn-result-remove');
    expect(calls(m, 'removeResult')).toEqual([['', DAY, CHAPTER.name]]);
    expect([item(m, CHAPTER.name), m.byId('results-empty').hidden, m.byId('review-tools').hidden]).toEqual([undefined, false, true]);
    expect(toast(m)).toBe('已移到回收站：第三章 雨夜 · quillmerev4-101500');
    m.byId('toast-action').click();
    await settle();
    expect(calls(m, 'restoreResult')).toEqual([['', DAY, CHAPTER.name, 'quillmerev4-101500~2.txt']]);
    expect([item(m, CHAPTER.name)?.className, m.byId('results-empty').hidden]).toEqual(['ritem active', true]);
    expect(toast(m)).toBe('已恢复：第三章 雨夜 · quillmerev4-101500');
  });

  it.each([
    ['removing', 'removeResult', '移除失败：成果不存在：2026-03-08/quillmerev4-101500.txt'],
    ['restoring', 'restoreResult', '恢复失败：成果不存在：2026-03-08/quillmerev4-101500.txt'],
  ] as const)('says why %s failed and keeps what is there', async (_label, op, notice) => {
    const m = await opened();
    vi.mocked(m.fake.shell[op]).mockRejectedValueOnce('成果不存在：2026-03-08/quillmerev4-101500.txt');
    await m.click('btn-result-remove');
    // Only a removal that went through offers 撤销.
    document.getElementById('toast-action')?.click();
    await settle();
    expect(toast(m)).toBe(notice);
    expect(m.byId('toast').className).toBe('toast err');
  });
});

describe('emptying the trash', () => {
  it('asks first, then deletes and says how many', async () => {
    vi.useFakeTimers();
    const m = await opened();
    vi.mocked(m.fake.shell.emptyTrash).mockResolvedValue({ removed: 3 });
    const button = m.byId('btn-empty-trash');
    await m.click('btn-empty-trash');
    expect([calls(m, 'emptyTrash'), button.textContent, toast(m)]).toEqual([[], '确认清空', CONFIRM_EMPTY_NOTICE]);
    // Unanswered, the question lapses and the next click asks again.
    vi.advanceTimersByTime(CONFIRM_EMPTY_MS);
    expect(button.textContent).toBe('清空回收站');
    await m.click('btn-empty-trash');
    expect(calls(m, 'emptyTrash')).toEqual([]);
    await m.click('btn-empty-trash');
    expect([calls(m, 'emptyTrash'), button.textContent, toast(m)]).toEqual([[['']], '清空回收站', '已清空回收站：删除了 3 个成果']);
  });
});
