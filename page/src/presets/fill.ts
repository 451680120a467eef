// Filling the three inputs from an example preset: on demand from the picker, and once on the
// very first start. The pane hands in its inputs, its picker, the toast and the token counter.
import type { KeyValueStorage } from '../settings/store';
import { isBlank } from '../text/whitespace';
import { DEFAULT_PRESET_POSITION, loadPreset, type Preset } from './presets';

export interface TextField {
  value: string;
}

export interface ExampleTargets {
  readonly p1: TextField;
  readonly p2: TextField;
  readonly skel: TextField;
  // The picker's current value: "" for its first entry, else a preset's position.
  readonly picker: TextField;
  toast(text: string, kind?: 'err'): void;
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

export function loadFailedToast(error: unknown): string {
  return '示例预设载入失败：' + (error instanceof Error ? error.message : String(error));
}

// Without a position, the picker's value says which preset, read at once (the picker is set back
// while the texts load); whatever the inputs held is replaced.
export async function fillExample(
  targets: ExampleTargets,
  withToast: boolean,
  position?: number,
): Promise<true> {
  const preset = await loadPreset(position ?? pickerPosition(targets.picker.value));
  putPreset(targets, preset, withToast);
  return true;
}

function putPreset(targets: ExampleTargets, preset: Preset, withToast: boolean): void {
  targets.p1.value = preset.p1;
  targets.p2.value = preset.p2;
  targets.skel.value = preset.skel;
  if (withToast) targets.toast(fillToast(preset.title));
  targets.scheduleTokenCount();
}

// The picker always returns to its empty first entry, so choosing the same preset twice works.
// A texts chunk that cannot be fetched (a broken build) is told in the toast.
export async function choosePreset(targets: ExampleTargets): Promise<void> {
  if (targets.picker.value === '') return;
  const filled = fillExample(targets, true);
  targets.picker.value = '';
  await filled.catch((error: unknown) => targets.toast(loadFailedToast(error), 'err'));
}

// The flag goes in first, whatever the inputs hold and whether or not the fill succeeds, so a
// storage is seeded at most once. The inputs are looked at once the preset has loaded, so what
// the writer typed meanwhile stays. Resolves to whether the inputs were filled.
export async function seedFirstStart(
  targets: ExampleTargets,
  storage: SeedStorage,
): Promise<boolean> {
  if (storage.getItem(SEEDED_KEY) !== null) return false;
  storage.setItem(SEEDED_KEY, '1');
  const preset = await loadPreset(DEFAULT_PRESET_POSITION);
  const inputs = [targets.p1, targets.p2, targets.skel];
  if (!inputs.every((input) => isBlank(input.value))) return false;
  putPreset(targets, preset, false);
  return true;
}
