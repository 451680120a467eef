// The nine worked examples: three consecutive chapters of one novel each, the first two whole and
// the third as a skeleton. The prose lives in text files beside this module, bundled as strings.
import { isBlank } from '../text/whitespace';
import p1a from './data/preset-1/p1.txt?raw';
import p2a from './data/preset-1/p2.txt?raw';
import skela from './data/preset-1/skel.txt?raw';
import p1b from './data/preset-2/p1.txt?raw';
import p2b from './data/preset-2/p2.txt?raw';
import skelb from './data/preset-2/skel.txt?raw';
import p1c from './data/preset-3/p1.txt?raw';
import p2c from './data/preset-3/p2.txt?raw';
import skelc from './data/preset-3/skel.txt?raw';
import p1d from './data/preset-4/p1.txt?raw';
import p2d from './data/preset-4/p2.txt?raw';
import skeld from './data/preset-4/skel.txt?raw';
import p1e from './data/preset-5/p1.txt?raw';
import p2e from './data/preset-5/p2.txt?raw';
import skele from './data/preset-5/skel.txt?raw';
import p1f from './data/preset-6/p1.txt?raw';
import p2f from './data/preset-6/p2.txt?raw';
import skelf from './data/preset-6/skel.txt?raw';
import p1g from './data/preset-7/p1.txt?raw';
import p2g from './data/preset-7/p2.txt?raw';
import skelg from './data/preset-7/skel.txt?raw';
import p1h from './data/preset-8/p1.txt?raw';
import p2h from './data/preset-8/p2.txt?raw';
import skelh from './data/preset-8/skel.txt?raw';
import p1i from './data/preset-9/p1.txt?raw';
import p2i from './data/preset-9/p2.txt?raw';
import skeli from './data/preset-9/skel.txt?raw';

export interface Preset {
  readonly id: string;
  readonly title: string;
  // Fills "第N-2章".
  readonly p1: string;
  // Fills "第N-1章".
  readonly p2: string;
  // Fills "第N章的4n+1行".
  readonly skel: string;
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
const TEXTS: readonly (readonly [string, string, string])[] = [
  [p1a, p2a, skela],
  [p1b, p2b, skelb],
  [p1c, p2c, skelc],
  [p1d, p2d, skeld],
  [p1e, p2e, skele],
  [p1f, p2f, skelf],
  [p1g, p2g, skelg],
  [p1h, p2h, skelh],
  [p1i, p2i, skeli],
];

export const PRESETS: readonly Preset[] = TEXTS.map(([p1, p2, skel], position) => ({
  id: 'preset-' + (position + 1),
  title: TITLES[position] ?? '',
  p1,
  p2,
  skel,
}));

export const DEFAULT_PRESET_POSITION = 2;

// The preset at a position, or the default one when there is none there.
export function presetAt(position: number): Preset {
  return PRESETS[position] ?? (PRESETS[DEFAULT_PRESET_POSITION] as Preset);
}

export interface PickerEntry {
  readonly value: string;
  readonly text: string;
}

export const PICKER_TOOLTIP = '示例预设（选中即填入）';

// The empty first entry is what the picker shows between choices.
export const PICKER_ENTRIES: readonly PickerEntry[] = [
  { value: '', text: '示例预设…' },
  ...PRESETS.map((preset, position) => ({ value: String(position), text: preset.title })),
];

const PLACEHOLDER_LINES = 6;
const PLACEHOLDER_FALLBACK = '用【】标出非4n+1行。';

// The first lines of a skeleton, enough to show its shape in an empty input.
export function skeletonPlaceholder(skel: string): string {
  const lines = skel.split('\n').filter((line) => !isBlank(line));
  if (lines.length === 0) return PLACEHOLDER_FALLBACK;
  return lines.slice(0, PLACEHOLDER_LINES).join('\n');
}

export const SKELETON_PLACEHOLDER = skeletonPlaceholder(presetAt(DEFAULT_PRESET_POSITION).skel);
