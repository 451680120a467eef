// The "成果" tab: the saved results listed by day, and the one opened shown three ways with the
// summary of its metadata above them.
import { errorText } from '../../../bridge/transport';
import { copyButton } from '../../boxes/copy';
import { NO_RESULTS, openResult, viewOf, type PureLine } from '../../../engine/result-view';
import type { Pane, PaneContext } from '../../context';
import { el, setChildren, setText } from '../../dom';
import { createListDrawer, hint } from './list';
import { createReviewTools } from './review';
import { createShelfTools } from './shelf';

export { LIST_BATCH } from './list';

export const EMPTY_VIEW = '选一个成果，这里并排显示它的输入、纯AI 和输出';

const WRITERS_LINE = { title: '章节标题，不是模型写的', anchor: '原文段，模型改了措辞' } as const;

// Each line of "纯AI" says which gap it belongs to, for the gap picker and for a reader, and
// where it starts in "输出"; the writer's own lines among them are marked.
function pureLine(line: PureLine): HTMLElement {
  const classes = ['doc-line'];
  if (line.alt) classes.push('ai-alt');
  if (line.writers) classes.push('ai-writer');
  const div = el('div', { class: classes, text: line.text, attrs: { 'data-offset': line.offset } });
  if (line.gap !== null) {
    div.dataset.gap = String(line.gap);
    div.title = `第 ${line.gap + 1} 段`;
  }
  if (line.writers) div.title = WRITERS_LINE[line.writers];
  return div;
}

export function createResultsPane(ctx: PaneContext): Pane {
  const { store, actions, toast, transport, timers } = ctx;

  const btnOpenResults = el('button', {
    id: 'btn-open-results',
    class: 'btn ghost small',
    text: '打开目录',
    on: { click: () => void actions.openOutDir() },
  });
  const btnRefreshResults = el('button', {
    id: 'btn-refresh-results',
    class: 'btn ghost small',
    text: '刷新',
    on: { click: () => void actions.refreshResults(true) },
  });
  // One listener for every item, however many there are.
  const list = el(
    'div',
    {
      id: 'results-list',
      class: 'results-list',
      on: {
        click: (event) => {
          const item = (event.target as Element | null)?.closest<HTMLElement>('.ritem');
          if (item?.dataset.day !== undefined && item.dataset.name !== undefined) {
            void actions.viewResult(item.dataset.day, item.dataset.name);
          }
        },
      },
    },
    hint(NO_RESULTS),
  );
  const drawer = createListDrawer(list, timers);
  const meta = el('div', { id: 'results-meta', class: 'rmeta', attrs: { hidden: true } });
  // The texts of the opened result, as 复制 takes them.
  const copied = { input: '', pure: '', out: '' };
  const resultPane = (name: keyof typeof copied, title: string) => {
    const stats = el('span', { id: 'rstat-' + name, class: 'rpane-stats' });
    const body = el('div', { id: 'rpane-' + name, class: 'rpane-body' });
    const copy = copyButton(ctx, 'btn-copy-r' + name, () => copied[name]);
    const pane = el(
      'div',
      { class: 'rpane' },
      el('div', { class: 'rpane-head' }, el('span', { class: 'rpane-title', text: title }), stats, copy),
      body,
    );
    return { stats, body, pane };
  };
  // Until a result is opened the view says what it is for instead of showing three empty panes.
  const emptyView = el('div', { id: 'results-empty', class: 'hint rempty', text: EMPTY_VIEW });
  const input = resultPane('input', '输入');
  const pure = resultPane('pure', '纯AI');
  const output = resultPane('out', '输出');

  const panes = el(
    'div',
    { class: 'rpanes', attrs: { hidden: true } },
    input.pane,
    pure.pane,
    output.pane,
  );
  const root = el(
    'div',
    { class: 'rwrap' },
    el(
      'aside',
      { class: 'rside' },
      el(
        'div',
        { class: 'results-head' },
        el('span', { class: 'results-title', text: '成果' }),
        el('div', { class: 'results-btns' }, btnOpenResults, btnRefreshResults),
      ),
      list,
    ),
    el(
      'div',
      { class: 'rview' },
      meta,
      emptyView,
      panes,
    ),
  );
  Object.assign(ctx.els, {
    btnOpenResults,
    btnRefreshResults,
    resultsList: list,
    resultsMeta: meta,
    rstatInput: input.stats,
    rpaneInput: input.body,
    rstatPure: pure.stats,
    rpanePure: pure.body,
    rstatOut: output.stats,
    rpaneOut: output.body,
  });

  const closeView = () => {
    review.closed();
    meta.hidden = true;
    panes.hidden = true;
    emptyView.hidden = false;
  };
  const shelf = createShelfTools(ctx, drawer, () => closeView());
  const review = createReviewTools(ctx, drawer, shelf.tools);
  list.parentElement?.append(el('div', { class: 'results-foot' }, shelf.emptyTrash));

  const highlight = drawer.highlight;

  Object.assign(actions, {
    async refreshResults(withToast = false) {
      if (!transport.listResults) return;
      try {
        const days = await transport.listResults(store.outDir());
        drawer.draw(Array.isArray(days) ? days : []);
        if (withToast) toast('成果已刷新');
      } catch (reason) {
        drawer.hint(errorText(reason));
      }
    },
    async viewResult(day: string, name: string) {
      if (!transport.readResult) return;
      let content;
      try {
        content = await transport.readResult(store.outDir(), day, name);
      } catch (reason) {
        toast('读取失败：' + errorText(reason), 'err');
        return;
      }
      const opened = openResult({ day, name }, content);
      const view = viewOf(opened);
      copied.input = view.inputText;
      copied.pure = view.pureLines?.map((line) => line.text).join('\n') ?? '';
      copied.out = view.outText;
      setText(input.stats, view.inputStats);
      setText(input.body, view.inputText);
      setText(pure.stats, view.pureStats);
      if (view.pureLines) {
        setChildren(
          pure.body,
          ...view.pureLines.map(pureLine),
        );
      } else {
        setChildren(pure.body, hint(view.pureHint));
      }
      setText(output.stats, view.outStats);
      setText(output.body, view.outText);
      setText(meta, view.summary);
      meta.hidden = false;
      emptyView.hidden = true;
      panes.hidden = false;
      highlight(day, name);
      review.viewed(opened);
      shelf.viewed(opened.ref);
    },
    clearOpened() {
      highlight(null, null);
    },
  } satisfies Pick<PaneContext['actions'], 'refreshResults' | 'viewResult' | 'clearOpened'>);

  return { root };
}
