// The shapes the controller shares with its panes: the page state, the element registry, the
// action table and what a pane is handed when it is built.
import type { ApiClient } from '../api/client';
import type { Transport } from '../bridge/transport';
import type { ResultExtras } from '../engine/extras';
import type { ResultSnapshot, RunInputs } from '../engine/record';
import type { ChapterRun } from '../manuscript/outcome';
import type { PendingRerun } from '../engine/runtools';
import type { HollowResult } from '../engine/skeleton';
import type { KeyValueStorage, SettingsStore } from '../settings/store';
import type { Clock } from '../time/clock';

export const TABS = ['continue', 'results', 'settings', 'manuscript'] as const;
export type TabName = (typeof TABS)[number];

export type ThemeName = 'dark' | 'light';
// "err" shows the error look; anything else the normal one.
export type ToastKind = 'err' | undefined;
// A button in the toast after its text.
export interface ToastAction {
  label: string;
  run(): void;
}

// The last answer of /v1/me; only these two members are read.
export interface Account {
  label?: unknown;
  balance_usd?: unknown;
  [member: string]: unknown;
}

export type TimerHandle = unknown;

// The key is held by the settings store alone (`store.key()`); the run holds its own state.
export interface PageState {
  tab: TabName;
  theme: ThemeName;
  toastTimer: TimerHandle | null;
  // Written by the run only.
  streaming: boolean;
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
  tabManuscript: HTMLButtonElement;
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
  paneManuscript: HTMLElement;
}

// Filled by `boot`; a pane's keys are there once its factory has run.
export type Els = FrameEls & Record<string, HTMLElement>;

// The actions of the controller itself, always present.
export interface CoreActions {
  setTab(name: string): void;
  applyTheme(name: string): void;
  toggleTheme(): void;
  showToast(text: string, kind?: ToastKind, action?: ToastAction): void;
  openExternal(url: string): Promise<null>;
  // The key summary and "清除Key" of the top bar, then the run controls that follow the key.
  refreshKeyState(): void;
  // The 超分 tab and the document's title (which the window's follows) while a run streams.
  showRunning(flag: boolean): void;
}

// What the panes register for the controller and for each other; each one is called from outside
// the pane that registers it (what a pane calls of itself stays inside it). All are there once
// the panes are built.
export interface PaneActions {
  // The key box.
  logout(): void;
  loadMe(): Promise<void>;
  // What the API client calls when an authenticated request is answered 401.
  handleUnauthorized(message: string): void;
  // The settings boxes show what is stored, at start-up.
  showStoredBaseUrl(): void;
  showStoredOutDir(): void;
  showStoredProxy(): void;
  // The proxy badge of the top bar and the proxy box's state.
  updateProxyUi(): void;
  // The output folder in the file manager (the results pane has a button for it).
  openOutDir(): Promise<void>;
  // The super-resolution pane.
  // The same saver as a run's for a result built elsewhere (a merge), so that names never collide.
  writeResult(snapshot: ResultSnapshot): Promise<boolean>;
  // Rewrites part of a saved result: fills the inputs, counts them, shows the tab and starts.
  startRerun(pending: PendingRerun): void;
  seedExample(): Promise<void>;
  scheduleTokenCount(): void;
  // The start button and the no-key notice, after every key change.
  refreshRunControls(): void;
  // The results pane.
  refreshResults(withToast?: boolean): Promise<void>;
  viewResult(day: string, name: string): Promise<void>;
  // Forgets the result opened in the list (the super-resolution pane was cleared).
  clearOpened(): void;
  // The super-resolution pane, for the manuscript: fills chapters N-2 and N-1 and puts chapter N
  // into the skeleton input or the hollowing box (hollowed into the skeleton), counts and shows
  // the tab; the saves of the runs that follow carry `extras`.
  fillInputs(inputs: ChapterInputs, extras: ResultExtras): void;
  // Runs these inputs as 开始超分 would and resolves once the run's result is saved (or the start
  // was refused, with the notice's reason).
  runWith(inputs: RunInputs, extras: ResultExtras): Promise<ChapterRun>;
  // 停止 of the run in progress, if any.
  stopRun(): void;
  // The manuscript pane, when its tab is shown: the remembered manuscript opened, the results
  // of its chapters looked up again.
  showManuscript(): void;
}

export type ChapterInputs = Pick<RunInputs, 'p1' | 'p2'> & ({ skel: string } | { hollow: string });

export type Actions = CoreActions & PaneActions;

export interface Controller {
  state: PageState;
  api: ApiClient;
  store: SettingsStore;
  els: Els;
  actions: Actions;
  boot(): Promise<void>;
  toast(text: string, kind?: ToastKind, action?: ToastAction): void;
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
