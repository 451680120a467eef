import { describe, expect, it } from 'vitest';
import { confirmText, createUndo, replacesUnsaved } from './undo';

const texts = { p1: '甲', p2: '乙', skel: '丙\n【】' };

describe('one step back', () => {
  it('gives the texts before the last action once, and nothing after a forget', () => {
    const undo = createUndo();
    expect(undo.take()).toBeNull();
    undo.remember('清空', { ...texts, hollow: '整章' });
    undo.remember('选预设', { ...texts, p1: '改过', hollow: '' });
    expect(undo.take()).toEqual({ label: '选预设', texts: { ...texts, p1: '改过', hollow: '' } });
    expect(undo.take()).toBeNull();
    undo.remember('清空', { ...texts, hollow: '' });
    undo.forget();
    expect(undo.take()).toBeNull();
  });
});

describe('whether an action replaces unsaved inputs', () => {
  const blank = { p1: ' ', p2: '\n', skel: '' };
  const other = { p1: '别的', p2: '乙', skel: '丙\n【】' };
  it.each([
    ['blank inputs', blank, null, other, false],
    ['the inputs of the saved run', { ...texts, p1: '  甲\n' }, texts, other, false],
    ['the same texts as the new ones', texts, null, texts, false],
    ['inputs no saved run holds', texts, other, { ...texts, skel: '新骨架' }, true],
    ['inputs with nothing saved yet', texts, null, other, true],
  ])('%s', (_name, current, saved, next, asks) => {
    expect(replacesUnsaved(current, saved, next)).toBe(asks);
  });

  it('names the estimate when there is one', () => {
    expect(confirmText('自测', '预计 $0.0123')).toBe(
      '自测会替换还没有保存过的输入（可以撤销），并开始一次计费的超分，预计 $0.0123。',
    );
    expect(confirmText('重写', '')).toBe('重写会替换还没有保存过的输入（可以撤销），并开始一次计费的超分。');
  });
});
