// The settings tab: the key, the API address, the output folder, the proxy, the account and
// legal links, and the about box, in that order.
import type { Pane, PaneContext } from '../../context';
import { el } from '../../dom';
import { createAboutBox } from './about-box';
import { createBaseUrlBox } from './base-url-box';
import { createKeyBox } from './key-box';
import { createAccountBox, createLegalBox } from './links-boxes';
import { createOutDirBox } from './outdir-box';
import { createProxyBox } from './proxy-box';

export function createSettingsPane(ctx: PaneContext): Pane {
  const root = ctx.document.createDocumentFragment();
  root.append(
    el('h2', { class: 'pane-title', text: '设置' }),
    createKeyBox(ctx),
    createBaseUrlBox(ctx),
    createOutDirBox(ctx),
    createProxyBox(ctx),
    createAccountBox(ctx),
    createLegalBox(ctx),
    createAboutBox(ctx),
  );
  return { root };
}
