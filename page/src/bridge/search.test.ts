import { describe, expect, it } from 'vitest';
import type { ResultHits } from './search';
import { createShellTransport, type ShellBridge } from './transport';

type Handler = (event: { payload: unknown }) => void;

describe('search over the bridge', () => {
  it('delivers its own hits until the answer, then stops listening', async () => {
    const handlers = new Set<Handler>();
    let answer!: (value: unknown) => void;
    const calls: unknown[] = [];
    const bridge: ShellBridge = {
      commands: {
        invoke: (name, args) => {
          calls.push([name, args]);
          return new Promise((resolve) => (answer = resolve));
        },
      },
      events: {
        listen: (_name, handler) => {
          handlers.add(handler as Handler);
          return Promise.resolve(() => handlers.delete(handler as Handler));
        },
      },
    };
    const emit = (payload: unknown) => [...handlers].forEach((h) => h({ payload }));
    const seen: ResultHits[] = [];
    const done = createShellTransport(bridge).searchResults('/r', 'q-2', '雨', (h) => seen.push(h));
    await new Promise((r) => setTimeout(r, 0));
    expect(calls).toEqual([['search_results', { root: '/r', id: 'q-2', query: '雨' }]]);
    emit({ id: 'q-1', day: 'd', name: 'old.txt', lines: [] });
    emit({ id: 'q-2', day: 'd', name: 'a.txt', lines: [] });
    emit(null);
    answer({ hits: 1, results: 1, scanned: 3, truncated: false, cancelled: false });
    await expect(done).resolves.toMatchObject({ scanned: 3 });
    emit({ id: 'q-2', day: 'd', name: 'late.txt', lines: [] });
    expect(seen.map((h) => h.name)).toEqual(['a.txt']);
    expect(handlers.size).toBe(0);
  });
});
