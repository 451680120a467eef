// The "纯AI" view of the anchor map: the output lines that stand where the skeleton's slots were,
// with their counts, or why the output does not align.
import { anchorMap, MISSING, type AnchorMap } from './anchors';
import type { LineSpans } from './skeleton';

export interface AlignmentResult {
  text: string | null;
  mode: 'aligned' | 'anchored' | null;
  note?: string;
  kept?: number;
  runs?: number[];
  total?: number;
  matched?: number;
  anchors?: number;
  dropped?: number;
}

// Lengths of the maximal groups of kept lines; a closing line ends the group it interrupts.
class Runs {
  readonly lengths: number[] = [];
  private open = 0;
  extend(): void {
    this.open++;
  }
  close(): void {
    if (this.open > 0) this.lengths.push(this.open);
    this.open = 0;
  }
  finish(): number[] {
    this.close();
    return this.lengths;
  }
}

// The kept output lines joined with LF. Lines that stand one LF apart in the output are taken
// as one piece of it, so a run of the model's lines costs one string, not one per line.
class KeptLines {
  private readonly pieces: string[] = [];
  private from = -1;
  private to = -1;
  length = 0;
  constructor(private readonly output: LineSpans) {}
  add(i: number): void {
    const start = this.output.starts[i] as number;
    if (this.from !== -1 && start !== this.to + 1) this.flush();
    if (this.from === -1) this.from = start;
    this.to = this.output.ends[i] as number;
    this.length++;
  }
  text(): string {
    this.flush();
    return this.pieces.join('\n');
  }
  private flush(): void {
    if (this.from !== -1) this.pieces.push(this.output.text.slice(this.from, this.to));
    this.from = -1;
  }
}

// By position: the lines at the slots' places, a run closed by every other skeleton line.
function positional(map: AnchorMap): AlignmentResult {
  const kept = new KeptLines(map.output);
  const runs = new Runs();
  map.skeleton.kinds.forEach((kind, i) => {
    if (kind === 'slot') {
      kept.add(i);
      runs.extend();
    } else {
      runs.close();
    }
  });
  const total = map.skeleton.starts.length;
  return {
    text: kept.text(),
    kept: kept.length,
    runs: runs.finish(),
    total,
    mode: 'aligned',
    matched: total,
    anchors: total,
    dropped: 0,
  };
}

// By anchors: every output line that is no anchor's copy, a run closed by each copy.
function anchored(map: AnchorMap): AlignmentResult {
  const kept = new KeptLines(map.output);
  const runs = new Runs();
  const lines = map.output.starts.length;
  let a = 0;
  const nextCopy = () => {
    while (a < map.copies.length && map.copies[a] === MISSING) a++;
    return a < map.copies.length ? (map.copies[a] as number) : lines;
  };
  let copy = nextCopy();
  for (let i = 0; i < lines; i++) {
    if (i === copy) {
      runs.close();
      a++;
      copy = nextCopy();
    } else {
      kept.add(i);
      runs.extend();
    }
  }
  return {
    text: kept.text(),
    kept: kept.length,
    runs: runs.finish(),
    total: map.skeleton.starts.length,
    mode: 'anchored',
    matched: map.hits,
    anchors: map.anchors.length,
    dropped: map.anchors.length - map.hits,
  };
}

// The output positions of the lines the alignment keeps, in the order of its text.
export function keptPositions(map: AnchorMap): number[] {
  if (!map.usable) return [];
  const kept: number[] = [];
  if (map.positional) {
    map.skeleton.kinds.forEach((kind, i) => {
      if (kind === 'slot') kept.push(i);
    });
    return kept;
  }
  const copies = new Set(map.copies);
  for (let i = 0; i < map.output.starts.length; i++) if (!copies.has(i)) kept.push(i);
  return kept;
}

export function alignment(map: AnchorMap): AlignmentResult {
  if (!map.usable) {
    const counts = map.searched ? { matched: map.hits, anchors: map.anchors.length } : {};
    return { text: null, mode: null, note: map.note, ...counts };
  }
  return map.positional ? positional(map) : anchored(map);
}

export function align(
  skeletonText: string | null | undefined,
  outputText: string | null | undefined,
): AlignmentResult {
  return alignment(anchorMap(skeletonText, outputText));
}
