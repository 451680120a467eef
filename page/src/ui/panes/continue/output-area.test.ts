// @vitest-environment happy-dom
import { describe, expect, it } from 'vitest';
import { createOutputArea, isAtEnd } from './output-area';

// A box 200 high whose content is 1000 high plus 100 per character, and frames the test runs.
function setUp() {
  const box = document.createElement('pre');
  let scrollTop = 0;
  const height = () => 1000 + 100 * (box.textContent ?? '').length;
  Object.defineProperty(box, 'scrollHeight', { get: height });
  Object.defineProperty(box, 'clientHeight', { get: () => 200 });
  Object.defineProperty(box, 'scrollTop', {
    get: () => scrollTop,
    set: (v: number) => (scrollTop = Math.min(v, height() - 200)),
  });
  const queue: FrameRequestCallback[] = [];
  const frames = { requestAnimationFrame: (cb: FrameRequestCallback) => queue.push(cb) };
  const runFrame = () => queue.splice(0).forEach((cb) => cb(0));
  return { box, runFrame, area: createOutputArea(box, frames) };
}

describe('output area', () => {
  it.each([
    ['at the end', 800, true],
    ['47 px from it', 753, true],
    ['48 px from it', 752, false],
    ['at the top', 0, false],
  ])('is at the end when scrolled %s', (_name, scrollTop, atEnd) => {
    expect(isAtEnd({ scrollHeight: 1000, clientHeight: 200, scrollTop })).toBe(atEnd);
  });

  it('is not at the end when it cannot tell', () => {
    expect(isAtEnd({ scrollHeight: Number.NaN, clientHeight: 200, scrollTop: 0 })).toBe(false);
  });

  it('follows the stream only while the reader is near the end', () => {
    const { box, area, runFrame } = setUp();
    box.scrollTop = 800;
    area.set('一');
    runFrame();
    expect(box.scrollTop).toBe(900);
    // Scrolled up: the new text does not pull the reader down.
    box.scrollTop = 300;
    area.set('一二');
    runFrame();
    expect(box.scrollTop).toBe(300);
    // Back within reach of the end: it follows again.
    box.scrollTop = 960;
    area.set('一二三');
    runFrame();
    expect(box.scrollTop).toBe(1100);
  });

  it('writes once per frame, appending what is new, and answers the latest text at once', () => {
    const { box, area, runFrame } = setUp();
    const node = box.firstChild;
    area.set('甲');
    area.set('甲乙');
    expect(box.textContent).toBe('');
    expect(area.text()).toBe('甲乙');
    area.set('甲乙丙');
    runFrame();
    expect([box.textContent, box.firstChild]).toEqual(['甲乙丙', node]);
    area.set('新的一次');
    runFrame();
    expect(box.textContent).toBe('新的一次');
    area.set('丢掉');
    area.clear();
    runFrame();
    expect([box.textContent, area.text()]).toEqual(['', '']);
  });

  it('empties at once when a run starts over, before any frame', () => {
    const { box, area, runFrame } = setUp();
    area.set('上一次的结果');
    runFrame();
    area.set('');
    expect(box.textContent).toBe('');
    area.set('新');
    runFrame();
    expect(box.textContent).toBe('新');
  });
});

describe('the rewritten part', () => {
  it('is marked in the text shown, and the mark goes with the next change', () => {
    const { box, area } = setUp();
    area.setNow('甲\n乙新\n丙');
    area.mark(2, 4);
    expect(box.querySelector('mark.rewritten')?.textContent).toBe('乙新');
    expect([box.textContent, area.text()]).toEqual(['甲\n乙新\n丙', '甲\n乙新\n丙']);
    area.setNow('丁');
    expect([box.querySelector('mark'), box.textContent]).toEqual([null, '丁']);
    area.setNow('甲乙');
    area.mark(1, 2);
    area.clear();
    expect([box.childNodes.length, box.textContent]).toEqual([1, '']);
  });
});
