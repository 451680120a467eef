// The compare view of "成果": two runs of one skeleton gap by gap, side by side with their
// character counts; the writer picks a run per gap and saves the merged chapter as a new result.
import { mergeRuns, pairMaps, type RunPairing, type Side } from '../../../engine/compare';
import type { ResultRef } from '../../../engine/extras';
import { displayName, type OpenedResult } from '../../../engine/result-view';
import type { RunInputs } from '../../../engine/record';
import { el, setChildren, setText } from '../../dom';

// Two results of one skeleton.
export type ComparedResult = Pick<OpenedResult, 'ref' | 'text' | 'inputs' | 'map'>;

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

export function createCompareView(save: (merge: MergeRequest) => Promise<boolean>): CompareView {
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

  const side = (g: number, which: Side, label: string, lines: string[], chars: number) =>
    el(
      'button',
      {
        class: 'cmp-side',
        attrs: { 'data-gap': g, 'data-side': which, 'aria-pressed': 'false' },
        on: { click: () => choose(g, which) },
      },
      el('span', { class: 'cmp-side-head', text: `${label} · ${chars} 字` }),
      ...(lines.length > 0
        ? lines.map((line) => el('span', { class: 'cmp-line', text: line }))
        : [el('span', { class: 'cmp-line cmp-empty', text: '（这一段没有写）' })]),
    );

  const mark = () => {
    if (!current) return;
    for (const button of gaps.querySelectorAll<HTMLElement>('.cmp-side')) {
      const chosen = current.choices[Number(button.dataset.gap)] === button.dataset.side;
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
    const gapsFromB = choices.flatMap((choice, g) => (choice === 'b' ? [g] : []));
    void save({
      text: mergeRuns(pairing, choices),
      inputs: a.inputs,
      from: [a.ref, b.ref],
      gapsFromB,
    });
  });

  const view: CompareView = {
    root,
    open(a, b) {
      const pairing = pairMaps(a.map, b.map);
      current = { a, b, pairing, choices: pairing.gaps.map(() => 'a') };
      setText(title, `对比 A：${displayName(a.ref.name)}（${a.ref.day}） · B：${displayName(b.ref.name)}（${b.ref.day}）`);
      setChildren(
        gaps,
        ...pairing.gaps.map((gap, g) =>
          el(
            'div',
            { class: 'cmp-gap' },
            el('div', { class: 'cmp-gap-t', text: `第 ${g + 1} 段` }),
            el(
              'div',
              { class: 'cmp-sides' },
              side(g, 'a', 'A', gap.a, gap.aChars),
              side(g, 'b', 'B', gap.b, gap.bChars),
            ),
          ),
        ),
      );
      mark();
      root.hidden = false;
    },
    close() {
      current = null;
      root.hidden = true;
      setChildren(gaps);
    },
  };
  return view;
}
