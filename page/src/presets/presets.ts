// The nine worked examples: three consecutive chapters of one novel each, the first two whole and
// the third as a skeleton. Their names are here; their prose is in `texts`, a chunk of its own
// that is fetched the first time a preset is filled in (about 150 KB the first screen need not
// wait for). Only the default skeleton, which gives the skeleton input its placeholder, is here.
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

export function presetRecord(position: number, texts: PresetTexts): Preset {
  return { id: 'preset-' + (position + 1), title: TITLES[position] ?? '', ...texts };
}

// The preset at a position, or the default one when there is none there.
export async function loadPreset(position: number): Promise<Preset> {
  const { presetAt } = await import('./texts');
  return presetAt(position);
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
