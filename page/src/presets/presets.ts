// The nine worked examples: three consecutive chapters of one novel each, the first two whole and
// the third as a skeleton. Their names are here; each text file of their prose is a chunk of its
// own, fetched the first time its preset is filled in, so the first screen waits for none of the
// 150 KB and a first start fetches the one preset it seeds. Only the default skeleton, which gives
// the skeleton input its placeholder, is in the page's main script.
import { isBlank } from '../text/whitespace';
import defaultSkeleton from './data/preset-3/skel.txt?raw';

export interface PresetTexts {
  // Fills "第N-2章".
  readonly p1: string;
  // Fills "第N-1章".
  readonly p2: string;
  // Fills "第N章的4n+1行".
  readonly skel: string;
}

export interface Preset extends PresetTexts {
  readonly id: string;
  readonly title: string;
}

const TITLES = [
  '预设一',
  '预设二',
  '预设三',
  '预设四',
  '预设五',
  '预设六',
  '预设七',
  '预设八',
  '预设九',
];

export const DEFAULT_PRESET_POSITION = 2;

function presetRecord(position: number, texts: PresetTexts): Preset {
  return { id: 'preset-' + (position + 1), title: TITLES[position] ?? '', ...texts };
}

// The default skeleton is in the main script already, for the placeholder.
const TEXT_FILES: Record<string, () => Promise<string>> = {
  ...import.meta.glob<string>(['./data/preset-*/*.txt', '!./data/preset-3/skel.txt'], {
    query: '?raw',
    import: 'default',
  }),
  './data/preset-3/skel.txt': () => Promise.resolve(defaultSkeleton),
};

function textFile(folder: string, name: keyof PresetTexts): Promise<string> {
  const load = TEXT_FILES[`./data/${folder}/${name}.txt`];
  if (!load) throw new Error(`示例预设缺少文件 ${folder}/${name}.txt`);
  return load();
}

// The preset at a position, or the default one when there is none there.
export async function loadPreset(position: number): Promise<Preset> {
  const at =
    Number.isInteger(position) && position >= 0 && position < TITLES.length
      ? position
      : DEFAULT_PRESET_POSITION;
  const folder = 'preset-' + (at + 1);
  const [p1, p2, skel] = await Promise.all([
    textFile(folder, 'p1'),
    textFile(folder, 'p2'),
    textFile(folder, 'skel'),
  ]);
  return presetRecord(at, { p1, p2, skel });
}

export interface PickerEntry {
  readonly value: string;
  readonly text: string;
}

export const PICKER_TOOLTIP = '示例预设（选中即填入）';

// The empty first entry is what the picker shows between choices.
export const PICKER_ENTRIES: readonly PickerEntry[] = [
  { value: '', text: '示例预设…' },
  ...TITLES.map((title, position) => ({ value: String(position), text: title })),
];

const PLACEHOLDER_LINES = 6;
const PLACEHOLDER_FALLBACK = '用【】标出非4n+1行。';

// The first lines of a skeleton, enough to show its shape in an empty input.
export function skeletonPlaceholder(skel: string): string {
  const lines = skel.split('\n').filter((line) => !isBlank(line));
  if (lines.length === 0) return PLACEHOLDER_FALLBACK;
  return lines.slice(0, PLACEHOLDER_LINES).join('\n');
}

export const SKELETON_PLACEHOLDER = skeletonPlaceholder(defaultSkeleton);
