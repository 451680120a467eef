// The search over saved results as the page sees it: the backend streams each result's matching
// lines as "search-hits" events of the search's id and answers the counts when it is done. The
// search stops early when the id is cancelled (`cancel`), as a stream does.
import type { ShellBridge, Unlisten } from './shell';

export interface SearchLine {
  // "text" for the result's text, or the recorded input "p1", "p2", "skel".
  field: string;
  // Line number in that field, from 0, blank lines counted.
  line: number;
  // The line, cut around the match when long; the match is text[start, start + length).
  text: string;
  start: number;
  length: number;
}

export interface ResultHits {
  id: string;
  day: string;
  name: string;
  lines: SearchLine[];
}

export interface SearchCounts {
  hits: number;
  results: number;
  scanned: number;
  truncated: boolean;
  cancelled: boolean;
}

export const SEARCH_HITS_EVENT = 'search-hits';

export async function searchOverBridge(
  bridge: ShellBridge,
  root: string,
  id: string,
  query: string,
  onHits: (hits: ResultHits) => void,
): Promise<SearchCounts> {
  let unlisten: Unlisten | undefined;
  try {
    unlisten = await bridge.events.listen<ResultHits>(SEARCH_HITS_EVENT, (event) => {
      const payload = event?.payload;
      if (payload && payload.id === id) onHits(payload);
    });
    return (await bridge.commands.invoke('search_results', { root, id, query })) as SearchCounts;
  } finally {
    unlisten?.();
  }
}
