// The page frame: the top bar with the brand, the tabs and the right-hand group, the toast and
// the main area with one section per tab.
import { PAGE_VERSION } from '../engine/record';
import type { FrameEls, TabName } from './context';
import { el } from './dom';

export const APP_TITLE = 'Quillmere小说文本超分辨率';
export const TAB_LABELS: Readonly<Record<TabName, string>> = {
  continue: '超分',
  results: '成果',
  settings: '设置',
  manuscript: '书稿',
};
export const NO_KEY = '未设置Key';
export const KEY_TOOLTIP = '点击填写或更换 API Key';

export interface FrameHandlers {
  setTab(name: TabName): void;
  toggleTheme(): void;
  openKeyField(): void;
  logout(): void;
}

export function buildFrame(app: HTMLElement, on: FrameHandlers): FrameEls {
  const tab = (name: TabName) =>
    el('button', {
      id: 'tab-' + name,
      class: 'tab',
      text: TAB_LABELS[name],
      attrs: { role: 'tab', 'aria-selected': 'false' },
      on: { click: () => on.setTab(name) },
    });
  const tabContinue = tab('continue');
  const tabResults = tab('results');
  const tabSettings = tab('settings');
  const tabManuscript = tab('manuscript');
  const tabs = el(
    'nav',
    { id: 'tabs', class: 'tabs', attrs: { role: 'tablist' } },
    tabContinue,
    tabResults,
    tabSettings,
    tabManuscript,
  );
  const proxyBadge = el('span', { id: 'top-proxy', class: 'proxy-badge', text: '直连' });
  const btnTheme = el('button', {
    id: 'btn-theme',
    class: 'btn ghost small',
    text: '深色',
    on: { click: () => on.toggleTheme() },
  });
  const keyInfo = el('button', {
    id: 'top-key',
    class: 'keyinfo',
    text: NO_KEY,
    attrs: { title: KEY_TOOLTIP },
    on: { click: () => on.openKeyField() },
  });
  const btnTopLogout = el('button', {
    id: 'btn-top-logout',
    class: 'btn ghost small',
    text: '清除Key',
    attrs: { hidden: true },
    on: { click: () => on.logout() },
  });
  const header = el(
    'header',
    { class: 'topbar' },
    el(
      'div',
      { class: 'brand' },
      el('span', { class: 'brand-name', text: APP_TITLE }),
      el('span', { class: 'brand-ver', text: 'V' + PAGE_VERSION }),
    ),
    tabs,
    el('div', { class: 'userbox' }, proxyBadge, btnTheme, keyInfo, btnTopLogout),
  );
  const toast = el('div', {
    id: 'toast',
    class: 'toast',
    attrs: { role: 'status', 'aria-live': 'polite', hidden: true },
  });
  const section = (name: TabName) => el('section', { id: 'pane-' + name, class: 'pane' });
  const paneContinue = section('continue');
  const paneResults = section('results');
  const paneSettings = section('settings');
  const paneManuscript = section('manuscript');
  const panes = el('div', { id: 'panes' }, paneContinue, paneResults, paneSettings, paneManuscript);
  const main = el('main', { class: 'main' }, panes);
  app.replaceChildren(el('div', { class: 'app' }, header, toast, main));
  return {
    app,
    tabs,
    tabContinue,
    tabResults,
    tabSettings,
    tabManuscript,
    proxyBadge,
    btnTheme,
    keyInfo,
    btnTopLogout,
    toast,
    main,
    panes,
    paneContinue,
    paneResults,
    paneSettings,
    paneManuscript,
  };
}
