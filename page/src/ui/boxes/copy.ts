// "复制" on a pane of text: the pane's whole text onto the system clipboard through the shell,
// and Ctrl+A inside a pane that selects that pane's text only, not the whole page.
import { errorText } from '../../bridge/transport';
import { grouped } from '../../text/format';
import type { PaneContext } from '../context';
import { el } from '../dom';

export const NO_CLIPBOARD_HERE = '当前环境无法复制';
export const NOTHING_TO_COPY = '没有可复制的内容';
export const copiedToast = (text: string) => `已复制 ${grouped([...text].length)} 字`;

export function copyButton(
  ctx: Pick<PaneContext, 'transport' | 'toast'>,
  id: string,
  text: () => string,
): HTMLButtonElement {
  const { transport, toast } = ctx;
  const copy = async () => {
    const content = text();
    if (content === '') {
      toast(NOTHING_TO_COPY);
      return;
    }
    if (!transport.copyText) {
      toast(NO_CLIPBOARD_HERE, 'err');
      return;
    }
    try {
      await transport.copyText(content);
      toast(copiedToast(content));
    } catch (reason) {
      toast(errorText(reason), 'err');
    }
  };
  return el('button', {
    id,
    class: 'btn ghost small copy-btn',
    text: '复制',
    attrs: { title: '复制这一栏的全部文字' },
    on: { click: () => void copy() },
  });
}

// The box takes the focus when clicked, and Ctrl+A there selects its text alone.
export function selectAllWithin(box: HTMLElement): void {
  box.tabIndex = 0;
  box.addEventListener('keydown', (event) => {
    if (event.key.toLowerCase() !== 'a' || !(event.ctrlKey || event.metaKey) || event.altKey) return;
    event.preventDefault();
    const selection = box.ownerDocument.getSelection();
    if (!selection) return;
    const range = box.ownerDocument.createRange();
    range.selectNodeContents(box);
    selection.removeAllRanges();
    selection.addRange(range);
  });
}
