import { describe, expect, it } from 'vitest';
import { readExtras, speedMembers, withExtras } from './extras';

const A = { day: 'd1', name: 'a.txt' };
const B = { day: 'd2', name: 'b.txt' };

describe('the extra members of the metadata document', () => {
  it('come after every member the document already has', () => {
    const doc = withExtras(
      { schema: 's', generation: { finish: 'stop' } },
      speedMembers({ firstTextMs: 420, charsPerSecond: 123.45678, tokensPerSecond: null }),
    );
    expect(Object.keys(doc)).toEqual([
      'schema',
      'generation',
      'first_text_ms',
      'chars_per_s',
      'tokens_per_s',
    ]);
    expect(doc).toMatchObject({ first_text_ms: 420, chars_per_s: 123.457, tokens_per_s: null });
  });

  it.each([
    ['a document of the first version', { schema: 'quillmere.result/1', generation: {} }, {}],
    ['no document', null, {}],
    ['a list', [1, 2], {}],
    [
      'a merge naming two results',
      { merged: { from: [A, B], gaps_from_b: [1, 'x', 2] } },
      { merged: { from: [A, B], gaps_from_b: [1, 2] } },
    ],
    ['a merge naming one result', { merged: { from: [A] } }, {}],
    [
      'a gap rewrite',
      { rewrite: { from: { day: 'd', name: 'a.txt' }, kind: 'gap', gap: 3, sent_skel: 's' } },
      { rewrite: { from: { day: 'd', name: 'a.txt' }, kind: 'gap', gap: 3, sent_skel: 's' } },
    ],
    ['a rewrite of an unknown kind', { rewrite: { from: { day: 'd', name: 'a' }, kind: 'x' } }, {}],
    [
      'a self-test with a malformed gap',
      { self_test: { overall: 0.4, gaps: [{ gap: 0, similarity: 0.5 }, { gap: 'x' }] } },
      { self_test: { overall: 0.4, gaps: [{ gap: 0, similarity: 0.5 }] } },
    ],
    ['speed as text', { first_text_ms: '420', chars_per_s: 12 }, { chars_per_s: 12 }],
    [
      'a chapter of a manuscript',
      { manuscript: '/书', chapter: { key: '第3章.txt', place: 3, title: '第三章' } },
      { manuscript: '/书', chapter: { key: '第3章.txt', place: 3, title: '第三章' } },
    ],
    [
      'a chapter without a place',
      { manuscript: '', chapter: { key: '第3章.txt', place: '3' } },
      {},
    ],
  ])('reads %s', (_name, meta, expected) => {
    expect(readExtras(meta)).toEqual(expected);
  });
});
