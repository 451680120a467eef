// The settings tab: the key, the API address, the output folder, the proxy, the account and
// legal links, and the about box.
import type { Pane, PaneContext } from '../context';
import { el } from '../dom';

export function createSettingsPane(ctx: PaneContext): Pane {
  const root = ctx.document.createDocumentFragment();
  root.append(el('h2', { class: 'pane-title', text: '设置' }));
  return { root };
}
