// The review tools of "成果", added around the results pane's own elements: the fidelity marks
// and a rerun control per gap in "纯AI", the search field above the list, and a row above the
// panes to compare the opened result with another, add it to an export, or write on after a cut.
import { errorText } from '../../../bridge/transport';
import type { ResultRef } from '../../../engine/extras';
import { fidelityOf } from '../../../engine/fidelity';
import type { RunInputs } from '../../../engine/record';
import { continueRerunOf, gapRerunOf } from '../../../engine/rerun';
import {
  endedEarly,
  openResult,
  wasCut,
  type OpenedResult,
} from '../../../engine/result-view';
import { promptOffset } from '../../../engine/run';
import { extraSummaryParts } from '../../../engine/reviewtexts';
import { textOrEmpty } from '../../../text/values';
import type { PendingRerun } from '../../../engine/runtools';
import type { PaneContext } from '../../context';
import { el, setChildren, setText } from '../../dom';
import { createCompareView, PARTIAL_MARK } from './compare';
import { createExportBox } from './export';
import { createFidelityBox, revealOffset } from './fidelity';
import { createLinkedPanes } from './linked';
import { createGapPicker } from '../../boxes/gap-picker';
import { createSearchBox } from './search';
import type { ListDrawer } from './list';
import { labelLine } from '../../../shelf/marks';

export const NOT_SAME_SKELETON = '两个成果的骨架不同，无法逐段对比';

export const NOT_COMPARABLE = '（骨架不同，不能对比）';
// New results the compare picker reads each time the writer comes to it.
export const CANDIDATE_READS = 50;

interface Candidate {
  // The skeleton's fingerprint (empty for none): the picker keeps no skeleton text of its own.
  skel: string;
  partial: boolean;
}

const keyOf = (ref: ResultRef) => `${ref.day}/${ref.name}`;
const skeletonOf = (result: OpenedResult) => result.inputs.skel.trim();

// The length and a 32-bit FNV-1a hash of a text; a picked result's skeleton is compared whole.
function fingerprint(text: string): string {
  let hash = 0x811c9dc5;
  for (let i = 0; i < text.length; i++) hash = Math.imul(hash ^ text.charCodeAt(i), 0x01000193);
  return text === '' ? '' : `${text.length}:${(hash >>> 0).toString(16)}`;
}

const candidateOf = (result: OpenedResult): Candidate => ({
  skel: fingerprint(skeletonOf(result)),
  partial: endedEarly(result),
});
const sameSkeleton = (a: OpenedResult, b: OpenedResult) =>
  skeletonOf(a) !== '' && skeletonOf(a) === skeletonOf(b);

export interface ReviewTools {
  // After the results pane has shown a result.
  viewed(opened: OpenedResult): void;
  // The opened result is gone (removed): no tools until another is opened.
  closed(): void;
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

export function createReviewTools(
  ctx: PaneContext,
  shelf: ListDrawer,
  // Controls of other boxes that act on the opened result, at the end of its tool row.
  moreTools: readonly HTMLElement[],
): ReviewTools {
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

  // A merged chapter is saved like a run's result, with the two it came from recorded. While the
  // comparison is open it stands where the three panes stood.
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
  }, (open) => {
    panes.hidden = open;
  });
  const exporter = createExportBox(
    ctx,
    async (ref) => {
      const result = await read(ref);
      return result ? { text: result.text, skel: result.inputs.skel } : null;
    },
    (ref) => shelf.fileOf(ref.day, ref.name),
  );

  const linked = createLinkedPanes(inputBody, pureBody, outBody);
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
    ...moreTools,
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
    candidates.set(keyOf(b.ref), candidateOf(b));
    if (!sameSkeleton(a, b)) {
      toast(NOT_SAME_SKELETON, 'err');
      fillPicker();
      return;
    }
    compare.open(a, b);
  });

  // What the picker knows of the other results once read: their skeleton and whether they
  // stopped early. Read when the writer comes to the picker, not with every opened result, at
  // most CANDIDATE_READS new ones each time, nearest in the list first; kept for the session.
  const candidates = new Map<string, Candidate>();
  let preparing: Promise<void> | null = null;
  const others = () =>
    shelf.listed().flatMap((day) =>
      day.files.flatMap((file) =>
        opened && day.day === opened.ref.day && file.name === opened.ref.name
          ? []
          : [{ day: day.day, name: file.name, file }],
      ),
    );
  const prepare = () => {
    if (preparing || !transport.readResult) return;
    const readResult = transport.readResult;
    const unread = others()
      .filter((ref) => !candidates.has(keyOf(ref)))
      .map(({ day, name }) => ({ day, name }))
      .slice(0, CANDIDATE_READS);
    if (unread.length === 0) return;
    preparing = (async () => {
      for (const ref of unread) {
        // A result that cannot be read now stays unmarked; picking it reads it again and says why.
        const content = await readResult(store.outDir(), ref.day, ref.name).catch(() => null);
        if (content) candidates.set(keyOf(ref), candidateOf(openResult(ref, content)));
      }
      preparing = null;
      fillPicker();
    })();
  };
  pickCompare.addEventListener('pointerenter', prepare);
  pickCompare.addEventListener('focus', prepare);

  // The other results of the list: those of the opened one's skeleton first, then those not
  // read yet, then the ones that cannot be compared, which cannot be picked.
  const fillPicker = () => {
    const mine = opened ? fingerprint(skeletonOf(opened)) : '';
    const rows = others().map(({ file, ...ref }) => {
      const known = candidates.get(keyOf(ref));
      const rank = !known || !opened ? 1 : known.skel === mine && mine !== '' ? 0 : 2;
      return { ref, file, known, rank };
    });
    rows.sort((x, y) => x.rank - y.rank);
    setChildren(
      pickCompare,
      el('option', { text: '对比…', attrs: { value: '' } }),
      ...rows.map(({ ref, file, known, rank }) =>
        el('option', {
          text:
            `${ref.day} / ${labelLine(file)}` +
            (known?.partial ? PARTIAL_MARK : '') +
            (rank === 2 ? NOT_COMPARABLE : ''),
          attrs: { value: JSON.stringify([ref.day, ref.name]), disabled: rank === 2 },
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
      linked.show(result);
      gapPicker.showMap(result.map);
      btnRest.hidden = !wasCut(result);
      toolsRow.hidden = false;
      fillPicker();
      compare.close();
    },
    closed() {
      opened = null;
      compare.close();
      toolsRow.hidden = true;
    },
  };
}
