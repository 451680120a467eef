// The search field's side of the search over saved results: one search at a time, the one
// before cancelled when the query changes, its hits gathered by day as the list shows results,
// and each line split around its match so that the match can be marked as text.
import { trimWhiteSpace } from '../text/whitespace';
import type { ResultHits, SearchCounts, SearchLine } from '../bridge/search';

export interface HitDay {
  day: string;
  results: ResultHits[];
}

export interface SearchView {
  query: string;
  days: HitDay[];
  // Null while the search runs.
  counts: SearchCounts | null;
  error: string;
}

export interface SearchSessionDeps {
  search(id: string, query: string, onHits: (hits: ResultHits) => void): Promise<SearchCounts>;
  cancel(id: string): Promise<unknown>;
  newId(): string;
  // `added` is the result whose hits came in, when that is the change.
  onChange(view: SearchView, added: ResultHits | null): void;
  errorText(reason: unknown): string;
}

export interface SearchSession {
  // A blank query cancels the search and empties the view.
  run(query: string): void;
  view(): SearchView;
}

const EMPTY: SearchView = { query: '', days: [], counts: null, error: '' };

export function createSearchSession(deps: SearchSessionDeps): SearchSession {
  let current: string | null = null;
  let view: SearchView = EMPTY;

  const show = (next: SearchView, added: ResultHits | null = null) => {
    view = next;
    deps.onChange(view, added);
  };

  // Only the day that grows is copied, so that hits coming in cost the page in proportion to
  // their number, not to the hits already shown.
  const add = (hits: ResultHits) => {
    const days = [...view.days];
    const at = days.findIndex((d) => d.day === hits.day);
    if (at < 0) {
      days.push({ day: hits.day, results: [hits] });
      // Newest day first, as the list; the backend sends them in that order already.
      days.sort((a, b) => (a.day < b.day ? 1 : a.day > b.day ? -1 : 0));
    } else {
      const group = days[at] as HitDay;
      days[at] = { day: group.day, results: [...group.results, hits] };
    }
    show({ ...view, days }, hits);
  };

  return {
    view: () => view,
    run(raw) {
      const query = trimWhiteSpace(raw);
      if (current !== null) {
        void deps.cancel(current).catch(() => {
          // A search that already ended has nothing left to cancel.
        });
        current = null;
      }
      if (query === '') {
        show(EMPTY);
        return;
      }
      const id = deps.newId();
      current = id;
      show({ query, days: [], counts: null, error: '' });
      deps
        .search(id, query, (hits) => {
          if (current === id) add(hits);
        })
        .then(
          (counts) => {
            if (current !== id) return;
            current = null;
            show({ ...view, counts });
          },
          (reason: unknown) => {
            if (current !== id) return;
            current = null;
            show({ ...view, error: deps.errorText(reason) });
          },
        );
    },
  };
}

export interface MarkedPart {
  text: string;
  match: boolean;
}

// The line as its plain pieces before, in and after the match.
export function markedParts(line: SearchLine): MarkedPart[] {
  const end = line.start + line.length;
  return [
    { text: line.text.slice(0, line.start), match: false },
    { text: line.text.slice(line.start, end), match: true },
    { text: line.text.slice(end), match: false },
  ].filter((part) => part.text !== '');
}
