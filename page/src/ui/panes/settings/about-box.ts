// The about box: the client's version, then the update check.
import { PAGE_VERSION } from '../../../engine/record';
import { sbox } from '../../components';
import type { PaneContext } from '../../context';
import { el } from '../../dom';
import { createUpdateCheck } from './update-check';

export function createAboutBox(ctx: PaneContext): HTMLElement {
  const aboutVersion = el('div', {
    id: 'about-version',
    class: 'kv',
    text: '版本 ' + PAGE_VERSION,
  });
  const aboutBox = sbox('关于', {}, aboutVersion, ...createUpdateCheck(ctx));
  Object.assign(ctx.els, { aboutBox, aboutVersion });
  return aboutBox;
}
