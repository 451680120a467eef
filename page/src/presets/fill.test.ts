import { describe, expect, it } from 'vitest';
import {
  SEEDED_KEY,
  choosePreset,
  fillExample,
  fillToast,
  seedFirstStart,
  type ExampleTargets,
  type SeedStorage,
} from './fill';
import { PICKER_ENTRIES, loadPreset, type Preset } from './presets';

const PRESETS = await Promise.all(PICKER_ENTRIES.slice(1).map((entry) => loadPreset(Number(entry.value))));

interface Fakes {
  targets: ExampleTargets;
  toasts: string[];
  counts: () => number;
}

function fakes(inputs: { p1?: string; p2?: string; skel?: string; picker?: string } = {}): Fakes {
  const toasts: string[] = [];
  let counts = 0;
  const targets: ExampleTargets = {
    p1: { value: inputs.p1 ?? '' },
    p2: { value: inputs.p2 ?? '' },
    skel: { value: inputs.skel ?? '' },
    picker: { value: inputs.picker ?? '' },
    toast: (text) => toasts.push(text),
    scheduleTokenCount: () => counts++,
  };
  return { targets, toasts, counts: () => counts };
}

function fakeStorage(initial: Record<string, string> = {}): SeedStorage & {
  items: Map<string, string>;
} {
  const items = new Map(Object.entries(initial));
  return {
    items,
    getItem: (key) => items.get(key) ?? null,
    setItem: (key, value) => void items.set(key, value),
  };
}

function inputsOf(targets: ExampleTargets): string[] {
  return [targets.p1.value, targets.p2.value, targets.skel.value];
}

function textsOf(preset: Preset): string[] {
  return [preset.p1, preset.p2, preset.skel];
}

const byId = (id: string) => PRESETS.find((p) => p.id === id) as Preset;

describe('fillExample', () => {
  it.each([
    { name: 'a given position', position: 0, picker: '', id: 'preset-1' },
    { name: 'a given position over the picker', position: 8, picker: '3', id: 'preset-9' },
    { name: "the picker's value", position: undefined, picker: '4', id: 'preset-5' },
    { name: "the picker's empty entry", position: undefined, picker: '', id: 'preset-3' },
    { name: 'a picker value that is no number', position: undefined, picker: 'x', id: 'preset-3' },
    { name: 'a position past the end', position: 9, picker: '', id: 'preset-3' },
    { name: 'a negative position', position: -1, picker: '0', id: 'preset-3' },
    { name: 'a picker value past the end', position: undefined, picker: '12', id: 'preset-3' },
  ])('fills the preset chosen by $name', async ({ position, picker, id }) => {
    const { targets, counts } = fakes({ p1: 'old', p2: 'old', skel: 'old', picker });
    expect(await fillExample(targets, false, position)).toBe(true);
    expect(inputsOf(targets)).toEqual(textsOf(byId(id)));
    expect(counts()).toBe(1);
  });

  it('names the preset in the toast only when asked to', async () => {
    const { targets, toasts } = fakes();
    await fillExample(targets, true, 0);
    await fillExample(targets, false, 1);
    await fillExample(targets, true, 8);
    expect(toasts).toEqual(['已填入示例：预设一', '已填入示例：预设九']);
  });

  it('names an untitled preset as an example', () => {
    expect(fillToast('')).toBe('已填入示例：示例');
  });
});

describe('choosing in the picker', () => {
  it.each(PICKER_ENTRIES.slice(1))('fills "$text" and shows the empty entry again', async (entry) => {
    const { targets, toasts, counts } = fakes({ p1: '我的稿子', picker: entry.value });
    await choosePreset(targets);
    expect(inputsOf(targets)).toEqual(textsOf(PRESETS[Number(entry.value)] as Preset));
    expect(toasts).toEqual(['已填入示例：' + entry.text]);
    expect(targets.picker.value).toBe('');
    expect(counts()).toBe(1);
  });

  it('can choose the same preset twice, refilling edited inputs', async () => {
    const { targets, toasts } = fakes({ picker: '0' });
    await choosePreset(targets);
    targets.p2.value = 'edited';
    targets.picker.value = '0';
    await choosePreset(targets);
    expect(targets.p2.value).toBe(byId('preset-1').p2);
    expect(toasts).toHaveLength(2);
  });

  it('fills the preset chosen, not the one the picker shows when the texts arrive', async () => {
    const { targets } = fakes({ picker: '0' });
    const chosen = choosePreset(targets);
    expect(targets.picker.value).toBe('');
    targets.picker.value = '5';
    await chosen;
    expect(targets.p1.value).toBe(byId('preset-1').p1);
  });

  it('does nothing on the empty entry', async () => {
    const { targets, toasts, counts } = fakes({ p1: 'mine' });
    await choosePreset(targets);
    expect(inputsOf(targets)).toEqual(['mine', '', '']);
    expect([toasts.length, counts()]).toEqual([0, 0]);
  });
});

describe('first-start seeding', () => {
  it('fills the default preset without a toast and stores the flag', async () => {
    const { targets, toasts, counts } = fakes({ picker: '0' });
    const storage = fakeStorage();
    expect(await seedFirstStart(targets, storage)).toBe(true);
    expect(inputsOf(targets)).toEqual(textsOf(byId('preset-3')));
    expect(toasts).toEqual([]);
    expect(counts()).toBe(1);
    expect(storage.items.get(SEEDED_KEY)).toBe('1');
  });

  it.each([
    {
      name: 'white space only',
      inputs: { p1: ' \n\t', p2: '\u3000\u3000', skel: '\u00a0' },
      fills: true,
    },
    { name: 'text in the first chapter', inputs: { p1: '第一章' }, fills: false },
    { name: 'text in the second chapter', inputs: { p2: '\u3000\u3000他走了。' }, fills: false },
    { name: 'text in the skeleton', inputs: { skel: '【】' }, fills: false },
  ])('with inputs holding $name', async ({ inputs, fills }) => {
    const { targets } = fakes(inputs);
    const before = inputsOf(targets);
    const storage = fakeStorage();
    expect(await seedFirstStart(targets, storage)).toBe(fills);
    expect(inputsOf(targets)).toEqual(fills ? textsOf(byId('preset-3')) : before);
    expect(storage.items.get(SEEDED_KEY)).toBe('1');
  });

  it('keeps what was typed while the preset loaded', async () => {
    const { targets } = fakes();
    const seeding = seedFirstStart(targets, fakeStorage());
    targets.skel.value = '我的骨架【】';
    expect(await seeding).toBe(false);
    expect(inputsOf(targets)).toEqual(['', '', '我的骨架【】']);
  });

  it('leaves the inputs alone on every later start', async () => {
    const storage = fakeStorage();
    await seedFirstStart(fakes().targets, storage);
    const second = fakes();
    expect(await seedFirstStart(second.targets, storage)).toBe(false);
    expect(inputsOf(second.targets)).toEqual(['', '', '']);
    expect(second.counts()).toBe(0);
  });

  it('counts any stored flag as seeded', async () => {
    const { targets } = fakes();
    expect(await seedFirstStart(targets, fakeStorage({ [SEEDED_KEY]: '' }))).toBe(false);
    expect(inputsOf(targets)).toEqual(['', '', '']);
  });

  it('has stored the flag even when the fill fails', async () => {
    const { targets } = fakes();
    targets.scheduleTokenCount = () => {
      throw new Error('timer refused');
    };
    const storage = fakeStorage();
    await expect(seedFirstStart(targets, storage)).rejects.toThrow('timer refused');
    expect(storage.items.get(SEEDED_KEY)).toBe('1');
  });
});
