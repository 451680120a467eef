import { describe, expect, it } from 'vitest';
import { dayHeading, displayName, fileCountText, NO_METADATA, resultView } from './result-view';

const IS = '\u3000';
const SKEL = [`${IS}${IS}甲在第一段里慢慢地说了一句话。`, `${IS}${IS}【】`, `${IS}${IS}乙在第二段里慢慢地说了一句话。`, `${IS}${IS}【】`].join('\n');

function meta(generation: Record<string, unknown>, extra: Record<string, unknown> = {}) {
  return JSON.stringify({
    params: { p1: '前一', p2: '前二', skel: SKEL },
    request: { model: 'ngram' },
    generation,
    ...extra,
  });
}

describe('listing texts', () => {
  it.each([
    { name: 'tokens counted', file: { chars: 12345, tokens: 6789 }, text: '12,345 字 · 6,789 tok' },
    { name: 'tokens 0', file: { chars: 5, tokens: 0 }, text: '5 字 · 0 tok' },
    { name: 'tokens null', file: { chars: 1000, tokens: null }, text: '1,000 字' },
  ])('counts a file with $name', ({ file, text }) => {
    expect(fileCountText({ name: 'a.txt', has_meta: true, ...file })).toBe(text);
  });

  it.each([
    ['quillmerev4-093015.txt', 'quillmerev4-093015'],
    ['notes.md', 'notes.md'],
    ['a.txt.bak', 'a.txt.bak'],
  ])('shows %s as %s', (name, shown) => {
    expect(displayName(name)).toBe(shown);
  });

  it('heads a day with its file count', () => {
    expect(dayHeading('2026-03-07', 1)).toBe('2026-03-07（1）');
  });
});

describe('a result seen three ways', () => {
  it('with metadata: the input layout, the model lines striped by run, the summary', () => {
    const output = [`${IS}${IS}甲在第一段里慢慢地说了一句话。`, '模型一', '模型二', `${IS}${IS}乙在第二段里慢慢地说了一句话。`, '模型三'].join('\n');
    const view = resultView('2026-03-07', 'quillmerev4-093015.txt', {
      text: output,
      meta: meta({ prompt_tokens: 1234, completion_tokens: 56, cost_usd: 0.012, finish: 'stop', wall_ms: 2600 }),
    });
    expect(view.inputText.startsWith('前章1:\n前一\n')).toBe(true);
    expect(view.inputStats).toBe(`${view.inputText.length} 字 · prompt 1,234 tok`);
    expect(resultView('d', 'n.txt', { text: '长'.repeat(12345), meta: null }).outStats).toBe('12,345 字');
    expect(view.pureStats).toBe('11 字 / 3 段 · 按骨架锚 2/2');
    expect(view.pureLines).toEqual([
      { text: '模型一', alt: false, gap: 0, offset: output.indexOf('模型一'), writers: null },
      { text: '模型二', alt: false, gap: 0, offset: output.indexOf('模型二'), writers: null },
      { text: '模型三', alt: true, gap: 1, offset: output.indexOf('模型三'), writers: null },
    ]);
    expect(view.outStats).toBe(`${output.length} 字 · 56 tok`);
    expect(view.outText).toBe(output);
    expect(view.summary).toBe('2026-03-07 / quillmerev4-093015 · ngram · 输入 1,234 tok / 输出 56 tok · $0.01 · stop · 3 s');
  });

  it('marks a copied title and a reworded anchor kept among the model’s lines as the writer’s', () => {
    const a = (head: string) => `${IS}${IS}${head}在这一段里慢慢地说了一句话。`;
    const skel = ['# 第二章', a('甲'), `${IS}${IS}【】`, `${IS}${IS}不是招牌，是招牌旁边那棵梧桐树。`, `${IS}${IS}【】`, a('丙'), `${IS}${IS}【】`].join('\n');
    const output = ['# 第二章', a('甲'), '模型一', `${IS}${IS}不是牌匾，是牌匾旁边那棵老槐树。`, '模型二', a('丙'), '模型三', '模型四'].join('\n');
    const view = resultView('d', 'n.txt', { text: output, meta: JSON.stringify({ params: { skel } }) });
    expect(view.pureLines?.map((line) => [line.text.trim(), line.writers])).toEqual([
      ['# 第二章', 'title'],
      ['模型一', null],
      ['不是牌匾，是牌匾旁边那棵老槐树。', 'anchor'],
      ['模型二', null],
      ['模型三', null],
      ['模型四', null],
    ]);
  });

  it('counts the anchors the model left out', () => {
    const skel = [SKEL, `${IS}${IS}丙在第三段里慢慢地说了一句话。`, `${IS}${IS}【】`].join('\n');
    const output = [`${IS}${IS}甲在第一段里慢慢地说了一句话。`, '模型一', '模型二', `${IS}${IS}丙在第三段里慢慢地说了一句话。`, '模型三'].join('\n');
    const view = resultView('d', 'n.txt', { text: output, meta: JSON.stringify({ params: { skel } }) });
    expect(view.pureStats).toBe('11 字 / 3 段 · 按骨架锚 2/3（漏抄 1）');
  });

  it.each([
    ['no document', null],
    ['a document that does not parse', '{"params":'],
    ['a document that is not an object', '[1,2]'],
  ])('without metadata (%s)', (_name, metaText) => {
    const view = resultView('2026-03-07', 'other.txt', { text: '一行\n两行', meta: metaText });
    expect(view.inputText).toBe('');
    expect(view.inputStats).toBe('0 字');
    expect(view.pureStats).toBe('骨架为空');
    expect(view.pureLines).toBeNull();
    expect(view.pureHint).toBe('骨架为空');
    expect(view.outStats).toBe('5 字');
    expect(view.summary).toBe(`2026-03-07 / other · ${NO_METADATA}`);
  });

  it('with prompt tokens but no completion tokens', () => {
    const view = resultView('d', 'n.txt', {
      text: 'x',
      meta: meta({ prompt_tokens: 10, completion_tokens: null, cost_usd: null, finish: '', wall_ms: 0 }),
    });
    expect(view.summary).toBe('d / n · ngram · 输入 10 tok / 输出 0 tok');
    expect(view.outStats).toBe('1 字');
  });

  it('gives the note when the output cannot be aligned', () => {
    const view = resultView('d', 'n.txt', { text: '', meta: meta({}) });
    expect([view.pureStats, view.pureHint, view.pureLines]).toEqual(['输出为空', '输出为空', null]);
  });
});
