// Members of the metadata document that came after its first version. They are written after
// all the original members, and only the ones that apply; readers take each one only when it has
// the expected shape, so documents without them, or from other tools, read as before.
import type { SpeedFigures } from './speed';
import { isRecord } from '../text/values';

export interface ResultRef {
  day: string;
  name: string;
}

export interface ResultExtras {
  first_text_ms?: number | null;
  chars_per_s?: number | null;
  tokens_per_s?: number | null;
  // A chapter merged from two runs of one skeleton, gap by gap.
  merged?: { from: [ResultRef, ResultRef]; gaps_from_b: number[] };
  // A rerun of one gap ("gap", numbered as in the "纯AI" view) or of the rest of a chapter cut at
  // the length limit ("continue").
  rewrite?: { from: ResultRef; kind: 'gap' | 'continue'; gap: number | null; sent_skel: string };
  // How close the model came to the author's own lines of a hollowed chapter.
  self_test?: { overall: number; gaps: { gap: number; similarity: number }[] };
  // The manuscript a chapter run was given (its absolute path) and the chapter: its key in the
  // manuscript (the file name, or the book's name and the place), its place from 1 and title.
  manuscript?: string;
  chapter?: { key: string; place: number; title: string };
}

const ROUNDING = 1000;
const round = (n: number) => Math.round(n * ROUNDING) / ROUNDING;

export function speedMembers(figures: SpeedFigures): ResultExtras {
  const value = (n: number | null) => (n === null ? null : round(n));
  return {
    first_text_ms: figures.firstTextMs,
    chars_per_s: value(figures.charsPerSecond),
    tokens_per_s: value(figures.tokensPerSecond),
  };
}

// The document with the extra members appended after the ones it has.
export function withExtras<T extends object>(doc: T, extras: ResultExtras | null | undefined): T {
  return extras ? { ...doc, ...extras } : doc;
}

const numberOrNull = (value: unknown): number | null =>
  typeof value === 'number' && Number.isFinite(value) ? value : null;

function refOf(value: unknown): ResultRef | null {
  if (!isRecord(value) || typeof value.day !== 'string' || typeof value.name !== 'string') {
    return null;
  }
  return { day: value.day, name: value.name };
}

// What a parsed document says of the extra members; absent or malformed ones are left out.
export function readExtras(meta: unknown): ResultExtras {
  if (!isRecord(meta)) return {};
  const extras: ResultExtras = {};
  for (const key of ['first_text_ms', 'chars_per_s', 'tokens_per_s'] as const) {
    const n = numberOrNull(meta[key]);
    if (n !== null) extras[key] = n;
  }
  const merged = meta.merged;
  if (isRecord(merged) && Array.isArray(merged.from) && merged.from.length === 2) {
    const a = refOf(merged.from[0]);
    const b = refOf(merged.from[1]);
    const gaps = Array.isArray(merged.gaps_from_b) ? merged.gaps_from_b : [];
    if (a && b) {
      extras.merged = { from: [a, b], gaps_from_b: gaps.filter((g) => Number.isInteger(g)) };
    }
  }
  const rewrite = meta.rewrite;
  if (isRecord(rewrite)) {
    const from = refOf(rewrite.from);
    const kind = rewrite.kind === 'gap' || rewrite.kind === 'continue' ? rewrite.kind : null;
    if (from && kind) {
      extras.rewrite = {
        from,
        kind,
        gap: Number.isInteger(rewrite.gap) ? (rewrite.gap as number) : null,
        sent_skel: typeof rewrite.sent_skel === 'string' ? rewrite.sent_skel : '',
      };
    }
  }
  const test = meta.self_test;
  if (isRecord(test) && numberOrNull(test.overall) !== null && Array.isArray(test.gaps)) {
    extras.self_test = {
      overall: test.overall as number,
      gaps: test.gaps.flatMap((g) =>
        isRecord(g) && Number.isInteger(g.gap) && numberOrNull(g.similarity) !== null
          ? [{ gap: g.gap as number, similarity: g.similarity as number }]
          : [],
      ),
    };
  }
  if (typeof meta.manuscript === 'string' && meta.manuscript !== '') {
    extras.manuscript = meta.manuscript;
  }
  const chapter = meta.chapter;
  if (isRecord(chapter) && typeof chapter.key === 'string' && Number.isInteger(chapter.place)) {
    extras.chapter = {
      key: chapter.key,
      place: chapter.place as number,
      title: typeof chapter.title === 'string' ? chapter.title : '',
    };
  }
  return extras;
}
