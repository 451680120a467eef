// The panes the controller builds, each into the section of its tab ("pane-" and the tab's
// name). A pane's factory builds its elements, registers them in `ctx.els` and its operations in
// `ctx.actions`, and returns its root. What the controller calls of a pane when it is there:
// - start-up, in this order: showStoredBaseUrl, showStoredProxy, updateProxyUi,
//   showStoredOutDir, refreshRunControls, refreshResults(false), loadMe (with a key), and
//   seedExample once the first frame is drawn;
// - every key change: refreshRunControls;
// - showing a tab: refreshResults(false) for "results", scheduleTokenCount for "continue",
//   showManuscript for "manuscript".
import type { PaneEntry } from '../context';
import { createContinuePane } from './continue/pane';
import { createManuscriptPane } from './manuscript/pane';
import { createResultsPane } from './results';
import { createSettingsPane } from './settings/pane';

export const PANES: readonly PaneEntry[] = [
  { tab: 'continue', create: createContinuePane },
  { tab: 'results', create: createResultsPane },
  { tab: 'settings', create: createSettingsPane },
  { tab: 'manuscript', create: createManuscriptPane },
];
