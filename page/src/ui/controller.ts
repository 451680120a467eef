// The page controller: it owns the state, the element registry and the action table, builds the
// frame, the tabs, the theme and the toast, hands the panes what they need, and starts the page.
import { createApiClient } from '../api/client';
import type { Transport } from '../bridge/transport';
import { createSettingsStore, type KeyValueStorage, type SecretVault } from '../settings/store';
import { systemClock, type Clock } from '../time/clock';
import {
  TABS,
  type Actions,
  type Controller,
  type Els,
  type PageState,
  type PaneContext,
  type PaneEntry,
  type TabName,
  type Timers,
} from './context';
import { setText } from './dom';
import { createFindBar, type FindBar } from './find-bar';
import { buildFrame } from './frame';
import { runningMark } from './running';
import { keySummary } from './key-summary';
import { createOpenExternal } from './links';
import { PANES } from './panes';
import { otherTheme, switchedToast, THEME_LABELS, themeName } from './theme';
import { createToast } from './toast';

export interface ControllerDeps {
  document: Document;
  window: Window;
  storage: KeyValueStorage;
  transport: Transport;
  now?: () => number;
  setTimeout?: Timers['setTimeout'];
  clearTimeout?: Timers['clearTimeout'];
  // The panes to build; all of them unless a test asks for fewer.
  panes?: readonly PaneEntry[];
}

function isTab(name: string): name is TabName {
  return (TABS as readonly string[]).includes(name);
}

function vaultOf(transport: Transport): SecretVault | null {
  return transport.protectSecret && transport.recoverSecret ? (transport as SecretVault) : null;
}

export function createController(deps: ControllerDeps): Controller {
  const { document, window, storage, transport } = deps;
  const clock: Clock = deps.now ? { now: deps.now } : systemClock;
  const timers: Timers = {
    setTimeout: deps.setTimeout ?? ((callback, ms) => window.setTimeout(callback, ms)),
    clearTimeout: deps.clearTimeout ?? ((handle) => window.clearTimeout(handle as number)),
  };
  const panes = deps.panes ?? PANES;

  const state: PageState = {
    tab: 'continue',
    theme: 'dark',
    toastTimer: null,
    streaming: false,
    me: null,
    hollow: null,
  };
  const els = {} as Els;
  const toast = createToast(state, () => els.toast, timers);
  // The key's recovery starts before the frame, and with it the toast, exists; a failure that
  // comes that early is shown once the toast is there.
  let unshownKeyError: string | null = null;
  const store = createSettingsStore({
    storage,
    vault: vaultOf(transport),
    onKeyError: (message) => {
      if (els.toast) toast(message, 'err');
      else unshownKeyError = message;
    },
  });
  // The hook is looked up at call time: the key box registers it when the pane is built.
  const api = createApiClient({
    transport,
    store,
    clock,
    onUnauthorized: (message) => actions.handleUnauthorized(message),
  });

  const sections = (): Record<TabName, [HTMLElement, HTMLButtonElement]> => ({
    continue: [els.paneContinue, els.tabContinue],
    results: [els.paneResults, els.tabResults],
    settings: [els.paneSettings, els.tabSettings],
    manuscript: [els.paneManuscript, els.tabManuscript],
  });

  // The example texts are fetched and laid out once the page has loaded and a frame has been
  // drawn: a fetch started earlier holds back the load event, and the callback of a frame runs
  // before its drawing, a task queued from it after.
  const afterFirstFrame = (callback: () => void) => {
    const nextFrame = () => window.requestAnimationFrame(() => timers.setTimeout(callback, 0));
    if (document.readyState === 'complete') nextFrame();
    else window.addEventListener('load', nextFrame, { once: true });
  };

  let findBar: FindBar | null = null;

  // The panes add their actions as they are built (see `PaneActions`).
  const actions = {
    setTab(name) {
      const tab = isTab(name) ? name : 'continue';
      state.tab = tab;
      for (const [each, [section, button]] of Object.entries(sections())) {
        const chosen = each === tab;
        section.hidden = !chosen;
        button.className = chosen ? 'tab active' : 'tab';
        button.setAttribute('aria-selected', chosen ? 'true' : 'false');
      }
      if (tab === 'results') void actions.refreshResults(false);
      if (tab === 'continue') actions.scheduleTokenCount();
      findBar?.tabShown();
      if (tab === 'manuscript') actions.showManuscript();
    },
    applyTheme(name) {
      const theme = themeName(name);
      document.documentElement.setAttribute('data-theme', theme);
      setText(els.btnTheme, THEME_LABELS[theme]);
      state.theme = theme;
    },
    toggleTheme() {
      const next = otherTheme(state.theme);
      store.setTheme(next);
      actions.applyTheme(next);
      toast(switchedToast(next));
    },
    showToast: toast,
    openExternal: createOpenExternal(transport, toast),
    showRunning: runningMark(document, () => els.tabContinue),
    refreshKeyState() {
      setText(els.keyInfo, keySummary(store.key(), state.me));
      els.btnTopLogout.hidden = store.key() === '';
      actions.refreshRunControls();
    },
  } as Actions;

  const controller: Controller = {
    state,
    api,
    store,
    els,
    actions,
    toast,
    async boot() {
      // The key is recovered by the backend (a key file or the desktop's Secret Service); it is
      // asked for first, but the first screen is built and drawn without waiting for it.
      const recovering = store.loadKey();
      state.me = null;

      const app = document.getElementById('app');
      if (!app) throw new Error('页面缺少 id 为 app 的元素');
      Object.assign(
        els,
        buildFrame(app, {
          setTab: (name) => actions.setTab(name),
          toggleTheme: () => actions.toggleTheme(),
          openKeyField: () => {
            actions.setTab('settings');
            els.inputKey?.focus();
          },
          logout: () => actions.logout(),
        }),
      );
      const ctx: PaneContext = {
        ...controller,
        document,
        window,
        storage,
        transport,
        clock,
        timers,
      };
      for (const pane of panes) sections()[pane.tab][0].append(pane.create(ctx).root);
      // Between the top bar and the body, so that it never covers either.
      findBar = createFindBar(document, () => sections()[state.tab][0]);
      els.main.before(findBar.root);
      actions.setTab(state.tab);
      if (unshownKeyError !== null) toast(unshownKeyError, 'err');

      actions.showStoredBaseUrl();
      actions.showStoredProxy();
      actions.updateProxyUi();
      actions.showStoredOutDir();
      actions.applyTheme(store.theme());

      await recovering;
      actions.refreshKeyState();
      afterFirstFrame(() => void actions.seedExample());
      void actions.refreshResults(false);
      if (store.key() !== '') void actions.loadMe();
    },
  };
  return controller;
}
