// The prose of the nine presets, bundled as strings. This module is a chunk of its own, fetched
// when a preset is first filled in, so the page's main script stays small.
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

import { DEFAULT_PRESET_POSITION, presetRecord, type Preset } from './presets';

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

export const PRESETS: readonly Preset[] = TEXTS.map(([p1, p2, skel], position) =>
  presetRecord(position, { p1, p2, skel }),
);

// The preset at a position, or the default one when there is none there.
export function presetAt(position: number): Preset {
  return PRESETS[position] ?? (PRESETS[DEFAULT_PRESET_POSITION] as Preset);
}
