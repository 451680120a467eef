// Filling the three inputs from an example preset: on demand from the picker, and once on the
// very first start. The pane hands in its inputs, its picker, the toast and the token counter.
import type { KeyValueStorage } from '../settings/store';
import { isBlank } from '../text/whitespace';
import { DEFAULT_PRESET_POSITION, presetAt } from './presets';

export interface TextField {
  value: string;
}

export interface ExampleTargets {
  readonly p1: TextField;
  readonly p2: TextField;
  readonly skel: TextField;
  // The picker's current value: "" for its first entry, else a preset's position.
  readonly picker: TextField;
  toast(text: string): void;
  scheduleTokenCount(): void;
}

export type SeedStorage = Pick<KeyValueStorage, 'getItem' | 'setItem'>;

export const SEEDED_KEY = 'quil.example.seeded';

export function fillToast(title: string): string {
  return '已填入示例：' + (title || '示例');
}

function pickerPosition(value: string): number {
  const position = Number.parseInt(value, 10);
  return Number.isNaN(position) ? DEFAULT_PRESET_POSITION : position;
}

// Without a position, the picker's value says which preset; whatever the inputs held is replaced.
export function fillExample(targets: ExampleTargets, withToast: boolean, position?: number): true {
  const preset = presetAt(position ?? pickerPosition(targets.picker.value));
  targets.p1.value = preset.p1;
  targets.p2.value = preset.p2;
  targets.skel.value = preset.skel;
  if (withToast) targets.toast(fillToast(preset.title));
  targets.scheduleTokenCount();
  return true;
}

// The picker always returns to its empty first entry, so choosing the same preset twice works.
export function choosePreset(targets: ExampleTargets): void {
  if (targets.picker.value === '') return;
  fillExample(targets, true);
  targets.picker.value = '';
}

// The flag goes in first, whatever the inputs hold and whether or not the fill succeeds, so a
// storage is seeded at most once. Returns whether the inputs were filled.
export function seedFirstStart(targets: ExampleTargets, storage: SeedStorage): boolean {
  if (storage.getItem(SEEDED_KEY) !== null) return false;
  storage.setItem(SEEDED_KEY, '1');
  const inputs = [targets.p1, targets.p2, targets.skel];
  if (!inputs.every((input) => isBlank(input.value))) return false;
  return fillExample(targets, false, DEFAULT_PRESET_POSITION);
}
