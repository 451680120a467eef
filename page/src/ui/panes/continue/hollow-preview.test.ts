// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { HollowRow } from '../../../engine/skeleton';
import { createHollowPreview, DRAWN_AT_ONCE } from './hollow-preview';

// A 100 px tall preview 200 px wide, its rows one 21.25 px line each (no layout here).
const LINE = 12.5 * 1.7;
function mountPreview() {
  const node = document.createElement('div');
  Object.assign(node.style, { fontSize: '12.5px', lineHeight: `${LINE}px` });
  document.body.append(node);
  vi.spyOn(node, 'clientHeight', 'get').mockReturnValue(100);
  vi.spyOn(node, 'clientWidth', 'get').mockReturnValue(200);
  vi.spyOn(HTMLElement.prototype, 'offsetHeight', 'get').mockReturnValue(LINE);
  return { node, preview: createHollowPreview(node, window) };
}
const rowsOf = (n: number): HollowRow[] =>
  Array.from({ length: n }, (_, i) => {
    const hole = i % 4 !== 0;
    return { text: `第${i}行`, hole, kind: hole ? 'hole' : 'keep', src: `第${i}行` };
  });
const drawn = (node: HTMLElement) => [...node.children].map((r) => [r.className, r.textContent]);
const px = (value: string) => parseFloat(value);

afterEach(() => vi.restoreAllMocks());

describe('the hollowing preview', () => {
  it('draws every row of a short chapter', () => {
    const { node, preview } = mountPreview();
    preview.show(rowsOf(DRAWN_AT_ONCE));
    expect(node.children).toHaveLength(DRAWN_AT_ONCE);
    expect(node.style.getPropertyValue('--below')).toBe('');
  });

  it('draws the rows in view of a long one, in order, and pads for the rest', () => {
    const { node, preview } = mountPreview();
    const rows = rowsOf(20_000);
    preview.show(rows);
    const first = drawn(node);
    expect(first.length).toBeGreaterThan(0);
    expect(first.length).toBeLessThan(50);
    expect(first.slice(0, 2)).toEqual([
      ['hollow-line keep', '第0行'],
      ['hollow-line hole', '第1行'],
    ]);
    const whole = px(node.style.getPropertyValue('--above')) + first.length * LINE + px(node.style.getPropertyValue('--below'));
    expect(whole).toBeCloseTo(rows.length * LINE, 0);

    node.scrollTop = 10_000 * LINE;
    node.dispatchEvent(new Event('scroll'));
    const later = drawn(node);
    expect(later.map(([, text]) => text)).toContain('第10000行');
    expect(later.map(([, text]) => text)).not.toContain('第0行');
    const shown = Number(/\d+/.exec(later[0]?.[1] ?? '')?.[0]);
    expect(px(node.style.getPropertyValue('--above'))).toBeCloseTo(shown * LINE, 0);
  });

  it('is empty again once cleared', () => {
    const { node, preview } = mountPreview();
    preview.show(rowsOf(5_000));
    preview.clear();
    expect(node.children).toHaveLength(0);
    expect(node.style.getPropertyValue('--above')).toBe('');
  });
});
