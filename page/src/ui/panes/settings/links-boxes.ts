// The account box with the way to the web console, and the row of legal links. Every link goes
// to the user's browser; the page itself never navigates.
import { button, sbox } from '../../components';
import type { PaneContext } from '../../context';
import { el } from '../../dom';
import { routeLinkClicks, SERVICE_PAGES } from '../../links';

const LEGAL_LINKS = [
  ['link-site', 'linkSite', '官网', SERVICE_PAGES.site],
  ['link-terms', 'linkTerms', '服务条款', SERVICE_PAGES.terms],
  ['link-privacy', 'linkPrivacy', '隐私政策', SERVICE_PAGES.privacy],
  ['link-status', 'linkStatus', '服务状态', SERVICE_PAGES.status],
] as const;

export function createAccountBox(ctx: PaneContext): HTMLElement {
  const btnConsoleManage = button('btn-console-manage', 'btn', '打开网页控制台', () =>
    ctx.actions.openExternal(SERVICE_PAGES.console),
  );
  ctx.els.btnConsoleManage = btnConsoleManage;
  return sbox('账号', {}, el('div', { class: 'actions' }, btnConsoleManage));
}

export function createLegalBox(ctx: PaneContext): HTMLElement {
  const linkrowLegal = el('div', { id: 'linkrow-legal', class: 'linkrow' });
  for (const [id, key, text, href] of LEGAL_LINKS) {
    const link = el('a', { id, class: 'link', text, attrs: { href, rel: 'noreferrer' } });
    routeLinkClicks(link, ctx.actions.openExternal);
    linkrowLegal.append(link);
    ctx.els[key] = link;
  }
  ctx.els.linkrowLegal = linkrowLegal;
  return sbox('条款与隐私', {}, linkrowLegal);
}
