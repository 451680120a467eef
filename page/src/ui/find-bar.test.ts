// @vitest-environment happy-dom
// The find bar over a mounted page: what it finds in the visible tab, how it steps and counts,
// and what Esc leaves behind. Positions on screen need a real layout (the end-to-end tests).
import { describe, expect, it } from 'vitest';
import { countText, findHits, FIND_CAP, FIND_NONE } from './find-bar';
import { mount, sealed, settle, type Mounted } from './testing';

const press = (target: EventTarget, key: string, init: KeyboardEventInit = {}) =>
  target.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...init }));

async function withTexts(): Promise<Mounted> {
  const m = await mount({ storage: { 'quil.example.seeded': '1', 'quil.key': sealed('qm-abcdefghijkl') } });
  m.type('ta-p1', '雨夜。\n雨停了');
  m.type('ta-skel', '【】\n雨');
  m.byId('out-text').firstChild?.replaceWith(document.createTextNode('他说雨大，雨'));
  return m;
}

function search(m: Mounted, text: string) {
  press(document.body, 'f', { ctrlKey: true });
  m.type('find-input', text);
}

describe('findHits', () => {
  it('finds in texts and text areas in document order, skipping what is not displayed', () => {
    document.body.innerHTML =
      '<div id="r"><p>Rain rain</p><textarea>no RAIN</textarea><p hidden>rain</p>' +
      '<p style="display:none">rain</p><button>rain</button><pre>brain</pre></div>';
    const hits = findHits(document.getElementById('r') as HTMLElement, 'rain');
    expect(hits.map((h) => [h.kind, h.start])).toEqual([
      ['text', 0],
      ['text', 5],
      ['field', 3],
      ['text', 1],
    ]);
  });

  it('stops counting past the cap', () => {
    document.body.innerHTML = `<div id="r">${'字'.repeat(FIND_CAP + 50)}</div>`;
    const hits = findHits(document.getElementById('r') as HTMLElement, '字');
    expect(hits).toHaveLength(FIND_CAP + 1);
    expect(countText(0, hits.length)).toBe(`1/${FIND_CAP}+`);
  });

  it.each([
    ['none', -1, 0, FIND_NONE],
    ['the first of three', 0, 3, '1/3'],
    ['the last of three', 2, 3, '3/3'],
  ])('counts %s', (_name, index, total, shown) => {
    expect(countText(index, total)).toBe(shown);
  });
});

describe('the find bar', () => {
  it('opens on Ctrl+F with the focus in it and counts the visible tab’s matches, inputs included', async () => {
    const m = await withTexts();
    expect(m.byId('find-bar').hidden).toBe(true);
    search(m, '雨');
    expect(m.byId('find-bar').hidden).toBe(false);
    expect(document.activeElement).toBe(m.byId('find-input'));
    expect(m.byId('find-count').textContent).toBe('1/5');
    // The first match is in 第N-2章: selected there.
    const p1 = m.byId<HTMLTextAreaElement>('ta-p1');
    expect([p1.selectionStart, p1.selectionEnd]).toEqual([0, 1]);
  });

  it('steps with Enter and Shift+Enter, wrapping at both ends', async () => {
    const m = await withTexts();
    search(m, '雨');
    const input = m.byId('find-input');
    const counts: string[] = [];
    for (const shift of [false, false, false, false, false, true, true]) {
      press(input, 'Enter', { shiftKey: shift });
      counts.push(m.byId('find-count').textContent ?? '');
    }
    expect(counts).toEqual(['2/5', '3/5', '4/5', '5/5', '1/5', '5/5', '4/5']);
    const skel = m.byId<HTMLTextAreaElement>('ta-skel');
    press(input, 'Enter', { shiftKey: true });
    expect(m.byId('find-count').textContent).toBe('3/5');
    expect([skel.selectionStart, skel.selectionEnd]).toEqual([3, 4]);
  });

  it('searches only the tab that shows', async () => {
    const m = await withTexts();
    await m.click('tab-settings');
    search(m, '雨');
    expect(m.byId('find-count').textContent).toBe(FIND_NONE);
    expect(m.byId('find-count').classList.contains('over')).toBe(true);
    await m.click('tab-continue');
    expect(m.byId('find-count').textContent).toBe('1/5');
  });

  it('Esc closes it, leaves the match selected in its text area, and does not stop a run', async () => {
    const m = await withTexts();
    m.controller.state.streaming = true;
    search(m, '停');
    press(m.byId('find-input'), 'Escape');
    await settle();
    expect(m.byId('find-bar').hidden).toBe(true);
    expect(m.controller.state.streaming).toBe(true);
    const p1 = m.byId<HTMLTextAreaElement>('ta-p1');
    expect(document.activeElement).toBe(p1);
    expect(p1.value.slice(p1.selectionStart, p1.selectionEnd)).toBe('停');
    m.controller.state.streaming = false;
  });

  it('leaves a match in the output selected in the page', async () => {
    const m = await withTexts();
    search(m, '雨大');
    expect(m.byId('find-count').textContent).toBe('1/1');
    press(m.byId('find-input'), 'Escape');
    expect(document.getSelection()?.toString()).toBe('雨大');
  });
});

describe('the find bar follows the writer', () => {
  it('starts from the word selected in an input', async () => {
    const m = await withTexts();
    const p1 = m.byId<HTMLTextAreaElement>('ta-p1');
    p1.focus();
    p1.setSelectionRange(4, 6);
    press(p1, 'f', { ctrlKey: true });
    expect(m.byId<HTMLInputElement>('find-input').value).toBe('雨停');
    expect(m.byId('find-count').textContent).toBe('1/1');
  });
});
