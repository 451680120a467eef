// The panes the controller builds, each into the section of its tab. A pane's factory builds its
// elements, registers them in `ctx.els` and its operations in `ctx.actions`.
import type { PaneEntry } from '../context';
import { createContinuePane } from './continue';
import { createResultsPane } from './results';
import { createSettingsPane } from './settings';

export const PANES: readonly PaneEntry[] = [
  { tab: 'continue', create: createContinuePane },
  { tab: 'results', create: createResultsPane },
  { tab: 'settings', create: createSettingsPane },
];
