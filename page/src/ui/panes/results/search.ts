// The search field over every saved result, above the list: hits come in grouped by day while
// the backend searches, each line with its match marked; a click opens the result at that line.
import type { ResultHits, SearchLine } from '../../../bridge/search';
import { errorText } from '../../../bridge/transport';
import {
  markedParts,
  createSearchSession,
  type HitDay,
  type SearchView,
} from '../../../engine/searchsession';
import { dayHeading, displayName } from '../../../engine/result-view';
import { dayGroup } from '../../components';
import type { PaneContext } from '../../context';
import { el, setChildren, setText } from '../../dom';

export const SEARCH_DELAY_MS = 250;

const FIELDS: Record<string, string> = { text: '正文', p1: '第N-2章', p2: '第N-1章', skel: '骨架' };

export interface SearchBox {
  field: HTMLInputElement;
  hits: HTMLElement;
}

function countsText(view: SearchView): string {
  if (view.error !== '') return view.error;
  if (!view.counts) return '搜索中…';
  const { hits, results, scanned, truncated } = view.counts;
  if (hits === 0) return `没有找到（已搜 ${scanned} 个成果）`;
  return `${results} 个成果 ${hits} 行${truncated ? '（只列前面的）' : ''} · 已搜 ${scanned} 个`;
}

export function createSearchBox(
  ctx: PaneContext,
  list: HTMLElement,
  open: (day: string, name: string, line: SearchLine) => void,
): SearchBox {
  const { transport, store, timers } = ctx;
  const field = el('input', {
    id: 'search-results',
    class: 'input search-field',
    attrs: { type: 'search', placeholder: '搜索全部成果（正文与三段输入）', spellcheck: 'false' },
  });
  const status = el('div', { id: 'search-status', class: 'hint search-status' });
  const groups = el('div', { id: 'search-groups' });
  const hits = el('div', { id: 'search-hits', class: 'results-list', attrs: { hidden: true } }, status, groups);

  const hitLine = (hit: ResultHits, line: SearchLine) =>
    el(
      'button',
      {
        class: 'search-hit',
        attrs: { 'data-day': hit.day, 'data-name': hit.name, 'data-line': line.line },
        on: { click: () => open(hit.day, hit.name, line) },
      },
      el('span', { class: 'search-hit-where', text: `${FIELDS[line.field] ?? line.field} ${line.line + 1}` }),
      el(
        'span',
        { class: 'search-hit-text' },
        ...markedParts(line).map((part) =>
          part.match ? el('mark', { class: 'search-hit-mark', text: part.text }) : part.text,
        ),
      ),
    );

  const hitResult = (hit: ResultHits) =>
    el(
      'div',
      { class: 'search-hit-result' },
      el('div', { class: 'search-hit-name', text: displayName(hit.name) }),
      ...hit.lines.map((line) => hitLine(hit, line)),
    );

  // The drawn day groups of the query drawn. Hits coming in are added to their group, so that
  // drawing them grows with their number and the hits shown are never drawn again.
  let drawnQuery = '';
  const drawnDays = new Map<string, { root: HTMLElement; heading: HTMLElement }>();

  const groupOf = (view: SearchView, day: HitDay) => {
    let group = drawnDays.get(day.day);
    if (!group) {
      const root = dayGroup(day.day, day.results.length);
      group = { root, heading: root.firstElementChild as HTMLElement };
      drawnDays.set(day.day, group);
      const at = view.days.indexOf(day);
      const next = view.days[at + 1];
      groups.insertBefore(group.root, (next && drawnDays.get(next.day)?.root) ?? null);
    }
    setText(group.heading, dayHeading(day.day, day.results.length));
    return group.root;
  };

  const redraw = (view: SearchView) => {
    drawnQuery = view.query;
    drawnDays.clear();
    setChildren(groups);
    for (const day of view.days) groupOf(view, day).append(...day.results.map(hitResult));
  };

  const draw = (view: SearchView, added: ResultHits | null) => {
    const searching = view.query !== '';
    hits.hidden = !searching;
    list.hidden = searching;
    setText(status, searching ? countsText(view) : '');
    if (view.query !== drawnQuery || (added === null && view.days.length === 0)) {
      redraw(view);
      return;
    }
    const day = added && view.days.find((d) => d.day === added.day);
    if (added && day) groupOf(view, day).append(hitResult(added));
  };

  let seq = 0;
  const session = createSearchSession({
    search: (id, query, onHits) => {
      if (!transport.searchResults) return Promise.reject(new Error('当前环境不支持搜索'));
      return transport.searchResults(store.outDir(), id, query, onHits);
    },
    cancel: (id) => transport.cancel(id),
    newId: () => `search-${ctx.clock.now()}-${++seq}`,
    onChange: draw,
    errorText,
  });

  let timer: unknown = null;
  field.addEventListener('input', () => {
    if (timer !== null) timers.clearTimeout(timer);
    timer = timers.setTimeout(() => {
      timer = null;
      session.run(field.value);
    }, SEARCH_DELAY_MS);
  });

  return { field, hits };
}
