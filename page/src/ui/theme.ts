// The dark and light themes: the document element carries the name, the button names the theme
// in force.
import type { ThemeName } from './context';

export const THEME_LABELS: Readonly<Record<ThemeName, string>> = { dark: '深色', light: '浅色' };

export function themeName(name: string): ThemeName {
  return name === 'light' ? 'light' : 'dark';
}

export function otherTheme(name: string): ThemeName {
  return name === 'light' ? 'dark' : 'light';
}

export function switchedToast(name: ThemeName): string {
  return '已切到' + THEME_LABELS[name];
}
