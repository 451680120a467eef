// Folding the hollowing box of the "超分" tab down to its heading, so that a writer who does not
// hollow chapters has the inputs and the output higher up; the choice is kept across starts.
import type { SettingsStore } from '../../../settings/store';
import { el, setText } from '../../dom';

export const FOLD_TEXT = '收起';
export const UNFOLD_TEXT = '展开';

// Puts the fold button beside the card's heading and applies the stored choice.
export function makeFoldable(
  card: HTMLElement,
  store: Pick<SettingsStore, 'hollowFolded' | 'setHollowFolded'>,
): HTMLButtonElement {
  const title = card.querySelector(':scope > .sbox-title');
  const button = el('button', { id: 'btn-hollow-fold', class: 'btn ghost small sbox-fold' });
  const show = (folded: boolean) => {
    card.classList.toggle('folded', folded);
    setText(button, folded ? UNFOLD_TEXT : FOLD_TEXT);
    button.setAttribute('aria-expanded', folded ? 'false' : 'true');
    button.title = folded ? '展开挖洞框' : '收起挖洞框（下次启动仍收起）';
  };
  button.addEventListener('click', () => {
    const folded = !card.classList.contains('folded');
    store.setHollowFolded(folded);
    show(folded);
  });
  const head = el('div', { class: 'sbox-head' });
  if (title) {
    title.replaceWith(head);
    head.append(title);
  } else {
    card.prepend(head);
  }
  head.append(button);
  show(store.hollowFolded());
  return button;
}
