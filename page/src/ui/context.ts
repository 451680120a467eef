// The shapes the controller shares with its panes: the page state, the element registry, the
// action table and what a pane is handed when it is built.
import type { ApiClient } from '../api/client';
import type { Transport } from '../bridge/transport';
import type { ResultSnapshot } from '../engine/record';
import type { RunState } from '../engine/run';
import type { PendingRerun } from '../engine/runtools';
import type { HollowResult } from '../engine/skeleton';
import type { KeyValueStorage, SettingsStore } from '../settings/store';
import type { Clock } from '../time/clock';

export const TABS = ['continue', 'results', 'settings'] as const;
export type TabName = (typeof TABS)[number];

export type ThemeName = 'dark' | 'light';
// "err" shows the error look; anything else the normal one.
export type ToastKind = 'err' | undefined;

// The last answer of /v1/me; only these two members are read.
export interface Account {
  label?: unknown;
  balance_usd?: unknown;
  [member: string]: unknown;
}

export type TimerHandle = unknown;

export interface PageState extends RunState {
  tab: TabName;
  theme: ThemeName;
  toastTimer: TimerHandle | null;
  key: string;
  me: Account | null;
  hollow: HollowResult | null;
}

// Elements the controller builds; panes add their own under their own keys.
export interface FrameEls {
  app: HTMLElement;
  tabs: HTMLElement;
  tabContinue: HTMLButtonElement;
  tabResults: HTMLButtonElement;
  tabSettings: HTMLButtonElement;
  proxyBadge: HTMLElement;
  btnTheme: HTMLButtonElement;
  keyInfo: HTMLButtonElement;
  btnTopLogout: HTMLButtonElement;
  toast: HTMLElement;
  main: HTMLElement;
  panes: HTMLElement;
  paneContinue: HTMLElement;
  paneResults: HTMLElement;
  paneSettings: HTMLElement;
}

// Filled by `boot`; a pane's keys are there once its factory has run.
export type Els = FrameEls & Record<string, HTMLElement>;

// The actions of the controller itself, always present.
export interface CoreActions {
  setTab(name: string): void;
  applyTheme(name: string): void;
  toggleTheme(): void;
  showToast(text: string, kind?: ToastKind): void;
  openExternal(url: string): Promise<null>;
  // The key summary and "清除Key" of the top bar, then the run controls that follow the key.
  refreshKeyState(): void;
}

// The actions the panes register. Start-up and the tabs call the ones they need only when a
// pane has registered them.
export interface PaneActions {
  // The key box.
  verifyKey(): Promise<void>;
  logout(): void;
  loadMe(): Promise<void>;
  toggleKeyVisibility(): void;
  // What the API client calls when an authenticated request is answered 401.
  handleUnauthorized(message: string): void;
  // The API address box.
  saveBaseUrl(): void;
  testBaseUrl(): Promise<void>;
  resetBaseUrl(): void;
  showStoredBaseUrl(): void;
  // The output folder box.
  saveOutDir(): Promise<void>;
  pickOutDir(): Promise<void>;
  resetOutDir(): void;
  openOutDir(): Promise<void>;
  showStoredOutDir(): void;
  // The proxy box.
  saveProxy(): void;
  toggleProxy(): void;
  testProxy(): Promise<void>;
  updateProxyUi(): void;
  showStoredProxy(): void;
  // The super-resolution pane.
  startContinue(): void;
  stopContinue(): void;
  saveResult(options?: { auto?: boolean }): Promise<boolean>;
  // The same saver for a result built elsewhere (a merge), so that names never collide.
  writeResult(snapshot: ResultSnapshot): Promise<boolean>;
  clearResult(): void;
  fillExample(withToast?: boolean, position?: number): Promise<boolean>;
  seedExample(): Promise<void>;
  scheduleTokenCount(): void;
  // The start button and the no-key notice, after every key change.
  refreshRunControls(): void;
  // The next run rewrites part of a saved result (prepared by the results pane).
  armRerun(pending: PendingRerun): void;
  // Arms the rerun, fills the inputs with its texts, shows the tab and starts it.
  startRerun(pending: PendingRerun): void;
  // The results pane.
  refreshResults(withToast?: boolean): Promise<void>;
  viewResult(day: string, name: string): Promise<void>;
  // Drops the highlight of the opened result in the list (the view keeps showing it).
  clearOpened(): void;
  // The about box: check for an update, then download, install and restart.
  checkUpdate(): Promise<void>;
}

export type Actions = CoreActions & Partial<PaneActions>;

export interface Controller {
  state: PageState;
  api: ApiClient;
  store: SettingsStore;
  els: Els;
  actions: Actions;
  boot(): Promise<void>;
  toast(text: string, kind?: ToastKind): void;
}

export interface Timers {
  setTimeout(callback: () => void, ms: number): TimerHandle;
  clearTimeout(handle: TimerHandle): void;
}

// What a pane factory receives: the controller and the collaborators it was built from.
export interface PaneContext extends Controller {
  document: Document;
  window: Window;
  storage: KeyValueStorage;
  transport: Transport;
  clock: Clock;
  timers: Timers;
}

export interface Pane {
  root: Node;
}

export interface PaneEntry {
  // The section the pane's root goes into: "pane-" and the tab's name.
  tab: TabName;
  create(ctx: PaneContext): Pane;
}
