import { describe, expect, it } from 'vitest';
import type { ResultHits, SearchCounts } from '../bridge/search';
import { createSearchSession, markedParts, type SearchView } from './searchsession';

const COUNTS: SearchCounts = { hits: 1, results: 1, scanned: 2, truncated: false, cancelled: false };
const hit = (id: string, day: string, name: string): ResultHits => ({
  id,
  day,
  name,
  lines: [{ field: 'text', line: 0, text: '雨', start: 0, length: 1 }],
});

function harness() {
  const searches: {
    id: string;
    query: string;
    onHits: (h: ResultHits) => void;
    done: (c: SearchCounts) => void;
    fail: (e: unknown) => void;
  }[] = [];
  const cancelled: string[] = [];
  const views: SearchView[] = [];
  let n = 0;
  const session = createSearchSession({
    search: (id, query, onHits) =>
      new Promise((done, fail) => searches.push({ id, query, onHits, done, fail })),
    cancel: (id) => {
      cancelled.push(id);
      return Promise.resolve(null);
    },
    newId: () => `q-${++n}`,
    onChange: (view) => views.push(view),
    errorText: (reason) => String(reason),
  });
  return { session, searches, cancelled, views };
}

const settled = () => new Promise((r) => setTimeout(r, 0));

describe('the search session', () => {
  it('groups hits by day, newest first, and ends with the counts', async () => {
    const h = harness();
    h.session.run('  雨 ');
    const s = h.searches[0]!;
    expect(s.query).toBe('雨');
    s.onHits(hit(s.id, '2026-03-06', 'b.txt'));
    s.onHits(hit(s.id, '2026-03-07', 'a.txt'));
    s.onHits(hit(s.id, '2026-03-06', 'a.txt'));
    expect(h.session.view().counts).toBeNull();
    s.done(COUNTS);
    await settled();
    const view = h.session.view();
    expect(view.days.map((d) => [d.day, d.results.map((r) => r.name)])).toEqual([
      ['2026-03-07', ['a.txt']],
      ['2026-03-06', ['b.txt', 'a.txt']],
    ]);
    expect(view.counts).toEqual(COUNTS);
  });

  it('cancels the search before when the query changes and ignores its late hits', async () => {
    const h = harness();
    h.session.run('雨');
    h.session.run('雪');
    expect(h.cancelled).toEqual(['q-1']);
    const [old, now] = h.searches;
    old!.onHits(hit(old!.id, '2026-03-07', 'old.txt'));
    old!.done({ ...COUNTS, cancelled: true });
    now!.onHits(hit(now!.id, '2026-03-07', 'new.txt'));
    await settled();
    expect(h.session.view()).toMatchObject({ query: '雪', counts: null });
    expect(h.session.view().days[0]?.results.map((r) => r.name)).toEqual(['new.txt']);
  });

  it('empties the view for a blank query after cancelling', () => {
    const h = harness();
    h.session.run('雨');
    h.session.run(' ');
    expect(h.cancelled).toEqual(['q-1']);
    expect(h.searches).toHaveLength(1);
    expect(h.session.view()).toEqual({ query: '', days: [], counts: null, error: '' });
  });

  it('shows a refusal of the backend as the error', async () => {
    const h = harness();
    h.session.run('雨');
    h.searches[0]!.fail('成果文件夹必须是绝对路径：x');
    await settled();
    expect(h.session.view().error).toBe('成果文件夹必须是绝对路径：x');
  });
});

describe('marking the match', () => {
  it.each([
    ['in the middle', '他在雨里走', 2, 1, [['他在', false], ['雨', true], ['里走', false]]],
    ['at the start', '雨下', 0, 1, [['雨', true], ['下', false]]],
    ['at the end', '下雨', 1, 1, [['下', false], ['雨', true]]],
  ] as const)('%s', (_name, text, start, length, parts) => {
    const marked = markedParts({ field: 'text', line: 0, text, start, length });
    expect(marked.map((p) => [p.text, p.match])).toEqual(parts);
  });
});
