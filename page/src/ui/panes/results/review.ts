// The review tools of "成果", added around the results pane's own elements: the fidelity marks
// and a rerun control per gap in "纯AI", the search field above the list, and a row above the
// panes to compare the opened result with another, add it to an export, or write on after a cut.
import { errorText } from '../../../bridge/transport';
import type { ResultRef } from '../../../engine/extras';
import { fidelityOf } from '../../../engine/fidelity';
import type { RunInputs } from '../../../engine/record';
import { continueRerunOf, gapRerunOf } from '../../../engine/rerun';
import { displayName, openResult, wasCut, type OpenedResult } from '../../../engine/result-view';
import { promptOffset } from '../../../engine/run';
import { extraSummaryParts } from '../../../engine/reviewtexts';
import { textOrEmpty } from '../../../text/values';
import type { PendingRerun } from '../../../engine/runtools';
import type { PaneContext } from '../../context';
import { el, setChildren, setText } from '../../dom';
import { createCompareView } from './compare';
import { createExportBox } from './export';
import { createFidelityBox, revealOffset } from './fidelity';
import { createGapPicker } from '../../boxes/gap-picker';
import { createSearchBox } from './search';

export const NOT_SAME_SKELETON = '两个成果的骨架不同，无法逐段对比';

export interface ReviewTools {
  // After the results pane has shown a result.
  viewed(opened: OpenedResult): void;
}


// Where a line starts in a text and how long it is, lines counted from 0 with blank ones.
function lineSpan(text: string, line: number): [number, number] {
  let at = 0;
  for (let i = 0; i < line; i++) {
    const next = text.indexOf('\n', at);
    if (next < 0) break;
    at = next + 1;
  }
  const end = text.indexOf('\n', at);
  return [at, (end < 0 ? text.length : end) - at];
}

export function createReviewTools(ctx: PaneContext): ReviewTools {
  const { els, actions, transport, store, state, toast } = ctx;
  const pureBody = els.rpanePure as HTMLElement;
  const outBody = els.rpaneOut as HTMLElement;
  const inputBody = els.rpaneInput as HTMLElement;
  const list = els.resultsList as HTMLElement;
  const meta = els.resultsMeta as HTMLElement;
  const panes = pureBody.parentElement?.parentElement as HTMLElement;
  let opened: OpenedResult | null = null;

  const read = async (ref: ResultRef): Promise<OpenedResult | null> => {
    if (!transport.readResult) return null;
    try {
      const content = await transport.readResult(store.outDir(), ref.day, ref.name);
      return openResult(ref, content);
    } catch (reason) {
      toast('读取失败：' + errorText(reason), 'err');
      return null;
    }
  };

  // A merged chapter is saved like a run's result, with the two it came from recorded.
  const compare = createCompareView(async (merge) => {
    const saved = await actions.writeResult({
      text: merge.text,
      inputs: merge.inputs,
      stream: null,
      startedAt: null,
      lastCost: null,
      baseUrl: store.baseUrl(),
      proxy: store.proxy(),
      outDir: store.outDir(),
      key: store.key(),
      keyLabel: textOrEmpty(state.me?.label),
      savedAt: null,
      extras: { merged: { from: merge.from, gaps_from_b: merge.gapsFromB } },
    });
    if (saved) compare.close();
    return saved;
  });
  const exporter = createExportBox(ctx, async (ref) => {
    const result = await read(ref);
    return result ? { text: result.text, skel: result.inputs.skel } : null;
  });

  const fidelity = createFidelityBox();
  pureBody.before(fidelity.root);

  const search = createSearchBox(ctx, list, (day, name, line) => {
    void (async () => {
      await actions.viewResult(day, name);
      if (!opened || opened.ref.day !== day || opened.ref.name !== name) return;
      if (line.field === 'text') {
        revealOffset(outBody, ...lineSpan(opened.text, line.line));
      } else {
        const field = line.field as keyof RunInputs;
        const [at, length] = lineSpan(opened.inputs[field] ?? '', line.line);
        revealOffset(inputBody, promptOffset(opened.inputs, field) + at, length);
      }
    })();
  });
  list.before(search.field);
  list.after(search.hits);

  const pickCompare = el('select', {
    id: 'pick-compare',
    class: 'input pick',
    attrs: { title: '选另一个同骨架的成果，逐段对比' },
  });
  const btnExportAdd = el('button', { id: 'btn-export-add', class: 'btn ghost small', text: '加入导出' });
  const btnRest = el('button', {
    id: 'btn-result-continue',
    class: 'btn ghost small',
    text: '从此处续写',
    attrs: { hidden: true },
  });
  const gapPicker = createGapPicker(
    'pick-gap-redo',
    '只把这一段变回【】再发一次，其余照旧',
    (gap) => rerunGap(gap),
  );
  const toolsRow = el(
    'div',
    { id: 'review-tools', class: 'review-tools', attrs: { hidden: true } },
    pickCompare,
    gapPicker.root,
    btnExportAdd,
    btnRest,
  );
  meta.after(toolsRow, exporter.root);
  panes.after(compare.root);

  const rerun = (pending: Omit<PendingRerun, 'inputs' | 'from'>, from: OpenedResult) => {
    actions.startRerun({ ...pending, from: from.ref, inputs: from.inputs });
  };
  const rerunGap = (gap: number) => {
    if (!opened) return;
    const plan = gapRerunOf(opened.map, gap);
    if (plan) rerun({ plan, kind: 'gap', gap }, opened);
  };
  btnRest.addEventListener('click', () => {
    if (!opened) return;
    const lastSent = opened.document?.extras.rewrite?.sent_skel || opened.inputs.skel;
    const rest = continueRerunOf(opened.map, lastSent);
    if (rest.plan) rerun({ plan: rest.plan, kind: 'continue', gap: null }, opened);
    else toast(rest.refusal, 'err');
  });
  btnExportAdd.addEventListener('click', () => {
    if (opened) exporter.add(opened.ref);
  });
  pickCompare.addEventListener('change', async () => {
    const [day, name] = JSON.parse(pickCompare.value || '[]') as string[];
    pickCompare.value = '';
    const a = opened;
    if (!a || !day || !name) return;
    const b = await read({ day, name });
    if (!b) return;
    if (a.inputs.skel.trim() === '' || a.inputs.skel.trim() !== b.inputs.skel.trim()) {
      toast(NOT_SAME_SKELETON, 'err');
      return;
    }
    compare.open(a, b);
  });

  // The other results of the list, as the list shows them.
  const fillPicker = () => {
    const others = [...list.querySelectorAll<HTMLElement>('.ritem')].filter(
      (item) => !(opened && item.dataset.day === opened.ref.day && item.dataset.name === opened.ref.name),
    );
    setChildren(
      pickCompare,
      el('option', { text: '对比…', attrs: { value: '' } }),
      ...others.map((item) =>
        el('option', {
          text: `${item.dataset.day} / ${displayName(item.dataset.name ?? '')}`,
          attrs: { value: JSON.stringify([item.dataset.day, item.dataset.name]) },
        }),
      ),
    );
  };

  return {
    viewed(result) {
      opened = result;
      const extras = extraSummaryParts(result.document?.extras ?? {});
      if (extras.length > 0) setText(meta, [meta.textContent ?? '', ...extras].join(' · '));
      fidelity.show(fidelityOf(result.map), outBody);
      gapPicker.showMap(result.map);
      btnRest.hidden = !wasCut(result);
      toolsRow.hidden = false;
      fillPicker();
      compare.close();
    },
  };
}
