// The compare view of "成果": two runs of one skeleton gap by gap, side by side with their
// character counts; the writer picks a run per gap and saves the merged chapter as a new result.
// While it is open it takes the place of the three result panes.
import { diffChars } from '../../../engine/chardiff';
import { mergeRuns, pairMaps, sideOf, type GapPair, type RunPairing, type Side } from '../../../engine/compare';
import type { ResultRef } from '../../../engine/extras';
import { displayName, endedEarly, type OpenedResult } from '../../../engine/result-view';
import type { RunInputs } from '../../../engine/record';
import { el, setChildren, setText } from '../../dom';

// Two results of one skeleton.
export type ComparedResult = Pick<OpenedResult, 'ref' | 'text' | 'inputs' | 'map' | 'document'>;

export interface CompareView {
  root: HTMLElement;
  open(a: ComparedResult, b: ComparedResult): void;
  close(): void;
}

export interface MergeRequest {
  text: string;
  inputs: RunInputs;
  from: [ResultRef, ResultRef];
  gapsFromB: number[];
}

export const PARTIAL_MARK = '（未写完）';
export const NOT_WRITTEN = '（没有写到这里）';
export const STOPPED_HERE = '停在这一段';
export const SAME_TEXT = '两稿相同';
export const SHOW_DIFF = '逐字对比';

function diffRow(gap: GapPair): HTMLElement {
  return el(
    'div',
    { class: 'cmp-diff fd-diff' },
    ...diffChars(gap.a.join('\n'), gap.b.join('\n')).map((part) =>
      el('span', { class: `fd-${part.op}`, text: part.text }),
    ),
  );
}

export function createCompareView(
  save: (merge: MergeRequest) => Promise<boolean>,
  shown: (open: boolean) => void,
): CompareView {
  const title = el('span', { id: 'compare-title', class: 'cmp-title' });
  const btnSave = el('button', { id: 'btn-merge-save', class: 'btn primary small', text: '保存合并结果' });
  const btnClose = el('button', { id: 'btn-compare-close', class: 'btn ghost small', text: '关闭' });
  const gaps = el('div', { id: 'compare-gaps', class: 'cmp-gaps' });
  const root = el(
    'section',
    { id: 'compare-view', class: 'cmpview', attrs: { hidden: true } },
    el('div', { class: 'cmp-head' }, title, el('div', { class: 'results-btns' }, btnSave, btnClose)),
    gaps,
  );

  let current: { a: ComparedResult; b: ComparedResult; pairing: RunPairing; choices: Side[] } | null =
    null;

  const side = (gap: GapPair, g: number, which: Side) => {
    const lines = which === 'a' ? gap.a : gap.b;
    const written = which === 'a' ? gap.aWritten : gap.bWritten;
    const choosable = which === 'a' ? gap.aChoosable : gap.bChoosable;
    const stopped = which === 'a' ? gap.aStopped : gap.bStopped;
    const chars = which === 'a' ? gap.aChars : gap.bChars;
    const head = [which.toUpperCase(), written ? `${chars} 字` : '', stopped ? STOPPED_HERE : '']
      .filter(Boolean)
      .join(' · ');
    let body: HTMLElement[];
    if (!written) body = [el('span', { class: 'cmp-line cmp-empty', text: NOT_WRITTEN })];
    else if (lines.length === 0) body = [el('span', { class: 'cmp-line cmp-empty', text: '（这一段没有写）' })];
    else body = lines.map((line) => el('span', { class: 'cmp-line', text: line }));
    return el(
      'button',
      {
        class: written ? 'cmp-side' : 'cmp-side cmp-unwritten',
        attrs: {
          'data-gap': g,
          'data-side': which,
          'aria-pressed': 'false',
          disabled: !choosable,
          title: written && !choosable ? '这一稿在这里漏抄了原文段，不能选' : null,
        },
        on: { click: () => choose(g, which) },
      },
      el('span', { class: 'cmp-side-head', text: head }),
      ...body,
    );
  };

  const gapRow = (gap: GapPair, g: number) => {
    const heading = el('div', { class: 'cmp-gap-t' }, el('span', { text: `第 ${g + 1} 段` }));
    const row = el(
      'div',
      { class: gap.same ? 'cmp-gap cmp-same' : 'cmp-gap', attrs: { 'data-gap': g } },
      heading,
      el('div', { class: 'cmp-sides' }, side(gap, g, 'a'), side(gap, g, 'b')),
    );
    if (gap.same) {
      heading.append(el('span', { class: 'cmp-same-tag', text: SAME_TEXT }));
    } else if (gap.aWritten && gap.bWritten) {
      let diff: HTMLElement | null = null;
      const toggle = el('button', {
        class: 'btn ghost small cmp-diff-btn',
        text: SHOW_DIFF,
        attrs: { 'data-gap': g, 'aria-expanded': 'false' },
        on: {
          click: () => {
            if (diff) {
              diff.remove();
              diff = null;
            } else {
              diff = diffRow(gap);
              row.append(diff);
            }
            toggle.setAttribute('aria-expanded', String(diff !== null));
          },
        },
      });
      heading.append(toggle);
    }
    return row;
  };

  const mark = () => {
    if (!current) return;
    const { pairing, choices } = current;
    for (const button of gaps.querySelectorAll<HTMLElement>('.cmp-side')) {
      const g = Number(button.dataset.gap);
      const chosen = sideOf(pairing.gaps[g] as GapPair, choices[g]) === button.dataset.side;
      button.classList.toggle('chosen', chosen);
      button.setAttribute('aria-pressed', String(chosen));
    }
  };

  const choose = (g: number, which: Side) => {
    if (!current) return;
    current.choices[g] = which;
    mark();
  };

  btnClose.addEventListener('click', () => view.close());
  btnSave.addEventListener('click', () => {
    if (!current) return;
    const { a, b, pairing, choices } = current;
    const gapsFromB = pairing.gaps.flatMap((gap, g) => (sideOf(gap, choices[g]) === 'b' ? [g] : []));
    void save({
      text: mergeRuns(pairing, choices),
      inputs: a.inputs,
      from: [a.ref, b.ref],
      gapsFromB,
    });
  });

  const label = (which: string, result: ComparedResult) =>
    `${which}：${displayName(result.ref.name)}（${result.ref.day}）${endedEarly(result) ? PARTIAL_MARK : ''}`;

  const view: CompareView = {
    root,
    open(a, b) {
      const pairing = pairMaps(a.map, b.map, { a: endedEarly(a), b: endedEarly(b) });
      current = { a, b, pairing, choices: pairing.gaps.map((gap) => sideOf(gap, 'a')) };
      setText(title, `对比 ${label('A', a)} · ${label('B', b)}`);
      setChildren(gaps, ...pairing.gaps.map(gapRow));
      mark();
      root.hidden = false;
      shown(true);
    },
    close() {
      current = null;
      root.hidden = true;
      setChildren(gaps);
      shown(false);
    },
  };
  return view;
}
