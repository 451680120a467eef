// Character-level comparison of two texts, in UTF-16 code units like every length of the page:
// the longest common subsequence behind a similarity figure a writer can read, and a small
// inline diff of two lines.

// Longest common subsequence length, two rows at a time.
export function commonLength(a: string, b: string): number {
  if (a === '' || b === '') return 0;
  const [long, short] = a.length >= b.length ? [a, b] : [b, a];
  let prev = new Uint32Array(short.length + 1);
  let row = new Uint32Array(short.length + 1);
  for (let i = 1; i <= long.length; i++) {
    const code = long.charCodeAt(i - 1);
    for (let j = 1; j <= short.length; j++) {
      row[j] =
        code === short.charCodeAt(j - 1)
          ? (prev[j - 1] as number) + 1
          : Math.max(prev[j] as number, row[j - 1] as number);
    }
    [prev, row] = [row, prev];
  }
  return prev[short.length] as number;
}

// Twice the common subsequence over the two lengths together: 1 for equal texts (two empty ones
// among them), 0 for nothing shared.
export function shareOf(common: number, lengths: number): number {
  return lengths === 0 ? 1 : (2 * common) / lengths;
}

export function similarity(a: string, b: string): number {
  return shareOf(commonLength(a, b), a.length + b.length);
}

export interface DiffPart {
  op: 'same' | 'del' | 'add';
  text: string;
}

// Beyond this many cells a diff is not "small": the two texts are shown as replaced whole.
const MAX_DIFF_CELLS = 250_000;

function push(parts: DiffPart[], op: DiffPart['op'], text: string): void {
  const last = parts[parts.length - 1];
  if (last && last.op === op) last.text += text;
  else parts.push({ op, text });
}

// What changes `a` into `b`: kept, removed and added pieces in reading order, neighbouring pieces
// of the same kind joined.
export function diffChars(a: string, b: string): DiffPart[] {
  const parts: DiffPart[] = [];
  if ((a.length + 1) * (b.length + 1) > MAX_DIFF_CELLS) {
    if (a !== '') push(parts, 'del', a);
    if (b !== '') push(parts, 'add', b);
    return parts;
  }
  const width = b.length + 1;
  // table[i * width + j]: common subsequence of a[i..] and b[j..].
  const table = new Uint32Array((a.length + 1) * width);
  for (let i = a.length - 1; i >= 0; i--) {
    for (let j = b.length - 1; j >= 0; j--) {
      table[i * width + j] =
        a.charCodeAt(i) === b.charCodeAt(j)
          ? (table[(i + 1) * width + j + 1] as number) + 1
          : Math.max(table[(i + 1) * width + j] as number, table[i * width + j + 1] as number);
    }
  }
  let i = 0;
  let j = 0;
  while (i < a.length && j < b.length) {
    if (a.charCodeAt(i) === b.charCodeAt(j)) {
      push(parts, 'same', a[i] as string);
      i++;
      j++;
    } else if ((table[(i + 1) * width + j] as number) >= (table[i * width + j + 1] as number)) {
      push(parts, 'del', a[i] as string);
      i++;
    } else {
      push(parts, 'add', b[j] as string);
      j++;
    }
  }
  if (i < a.length) push(parts, 'del', a.slice(i));
  if (j < b.length) push(parts, 'add', b.slice(j));
  return parts;
}
