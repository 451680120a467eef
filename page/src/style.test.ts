import { describe, expect, it } from 'vitest';
import { readFileSync } from 'node:fs';

// The sheet as the build inlines it: each @import replaced by the file it names.
const inlined = (url: URL): string =>
  readFileSync(url, 'utf8').replace(/@import '([^']+)';/g, (_all, file: string) =>
    inlined(new URL(file, url)),
  );
const sheet = inlined(new URL('./style.css', import.meta.url));

// The declarations of the rule whose selector list is exactly `selector`, outside any media query.
function declarations(selector: string): Record<string, string> {
  const escaped = selector.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
  const match = new RegExp(`(?:^|\\n)${escaped} \\{([^}]*)\\}`).exec(sheet);
  if (!match) throw new Error(`no rule for ${selector}`);
  return Object.fromEntries(
    [...(match[1] as string).matchAll(/([-a-z0-9]+):\s*([^;]+);/g)].map((m) => [m[1], m[2]]),
  );
}

describe('style sheet', () => {
  it('inlines every pane sheet once', () => {
    expect(sheet).not.toContain('@import');
    expect(sheet.match(/^\.keyrow \{/gm)).toHaveLength(1);
    expect(sheet.match(/^\.selftest-fill \{/gm)).toHaveLength(1);
    expect(sheet.match(/^\.rwrap \{/gm)).toHaveLength(1);
  });

  it('defines in both palettes every custom property the rules use', () => {
    const used = new Set([...sheet.matchAll(/var\((--[-a-z0-9]+)\)/g)].map((m) => m[1]));
    const dark = declarations(':root');
    const light = declarations(':root[data-theme="light"]');
    const fonts = ['--mono', '--sans', '--prose'];
    expect([...used].filter((name) => !(name! in dark))).toEqual([]);
    expect(Object.keys(dark).filter((n) => n.startsWith('--') && !fonts.includes(n))).toEqual(
      Object.keys(light).filter((n) => n.startsWith('--')),
    );
  });

  it.each([
    ['the version', '.brand-ver'],
    ['the proxy badge', '.proxy-badge'],
    ['the key summary', '.keyinfo'],
    ['the counters', '.tokcount'],
    ['the key field', '.input.keyinput'],
  ])('sets %s in the monospace font', (_name, selector) => {
    expect(declarations(selector)['font-family']).toBe('var(--mono)');
  });
});
