// The hollowing box of the "超分" tab: a whole chapter in, a quarter of its lines kept and the
// rest turned into slots, previewed, and handed on to the skeleton input.
import { hollow, type HollowResult } from '../../../engine/skeleton';
import { hollowStatText, transferToast } from '../../../engine/token-counts';
import { isBlank } from '../../../text/whitespace';
import { sbox } from '../../components';
import type { PaneContext, ToastAction } from '../../context';
import { el, setText } from '../../dom';
import { createHollowPreview } from './hollow-preview';

export const NOTICE_NO_CHAPTER = '先把整章正文贴进上面的框。';

// What the box needs of its pane: the skeleton input and the notice line.
export interface HollowTarget {
  skel: HTMLTextAreaElement;
  showNotice(text: string): void;
  hideNotice(): void;
  scheduleTokenCount(): void;
  // Before the skeleton is replaced: the undo its toast offers.
  replacing(label: string): ToastAction;
  // The writer edited the box.
  edited(): void;
}

export interface HollowBox {
  card: HTMLElement;
  // The chapter's text area, for the draft and for opening a file into it.
  input: HTMLTextAreaElement;
  // Puts a tool's button after 传输至骨架.
  addTool(button: HTMLElement): void;
  // Hollows the chapter and puts the result into the skeleton; null (with the notice) when the
  // box is blank.
  transfer(): HollowResult | null;
  // Puts a chapter into the box and hollows it into the skeleton.
  fill(chapter: string): HollowResult | null;
  // Empties the box and forgets its result.
  clear(): void;
  isBlank(): boolean;
  text(): string;
  // Puts a text back (an undo); the preview waits for the next 挖洞.
  restore(text: string): void;
}

export function createHollowBox(ctx: PaneContext, target: HollowTarget): HollowBox {
  const { state, toast } = ctx;
  const taHollow = el('textarea', {
    id: 'ta-hollow',
    class: 'ta ta-hollow',
    attrs: {
      rows: 8,
      spellcheck: 'false',
      placeholder: '整章正文，附带标题，参考“第N章的4n+1行”的预设',
    },
  });
  const btnHollow = el('button', { id: 'btn-hollow', class: 'btn primary', text: '挖洞' });
  const btnHollowToSkel = el('button', {
    id: 'btn-hollow-to-skel',
    class: 'btn ghost',
    text: '传输至骨架',
    attrs: { disabled: true },
  });
  const hollowStat = el('span', { id: 'hollow-stat', class: 'tokcount hollow-stat' });
  const hollowPreview = el('div', { id: 'hollow-preview', class: 'hollow-preview' });
  const card = sbox(
    '对此章节不满意？仅保留四分之一内容以准备超分',
    { id: 'hollow-card' },
    taHollow,
    el('div', { class: 'actions hollow-actions' }, btnHollow, btnHollowToSkel, hollowStat),
    hollowPreview,
  );
  Object.assign(ctx.els, {
    hollowCard: card,
    taHollow,
    btnHollow,
    btnHollowToSkel,
    hollowStat,
    hollowPreview,
  });

  const preview = createHollowPreview(hollowPreview, ctx.window);
  const forget = () => {
    state.hollow = null;
    btnHollowToSkel.disabled = true;
  };
  const run = (): HollowResult | null => {
    if (isBlank(taHollow.value)) {
      target.showNotice(NOTICE_NO_CHAPTER);
      preview.clear();
      forget();
      return null;
    }
    const result = hollow(taHollow.value);
    state.hollow = result;
    preview.show(result.rows);
    btnHollowToSkel.disabled = false;
    setText(hollowStat, hollowStatText(result));
    target.hideNotice();
    return result;
  };
  const put = (result: HollowResult, label: string, undo = target.replacing(label)) => {
    target.skel.value = result.text;
    target.scheduleTokenCount();
    target.skel.focus();
    toast(transferToast(result), undefined, undo);
  };

  const clear = () => {
    taHollow.value = '';
    forget();
    setText(hollowStat, '');
    preview.clear();
  };

  btnHollow.addEventListener('click', () => void run());
  btnHollowToSkel.addEventListener('click', () => {
    const result = state.hollow ?? run();
    if (result) put(result, '传输至骨架');
  });
  taHollow.addEventListener('input', () => target.edited());

  return {
    card,
    input: taHollow,
    addTool: (tool) => btnHollowToSkel.after(tool),
    transfer() {
      const result = run();
      if (result) put(result, '自测');
      return result;
    },
    fill(chapter) {
      // The step back is taken before the box changes, so it holds the writer's own chapter.
      const undo = target.replacing('填入章节');
      taHollow.value = chapter;
      const result = run();
      if (result) put(result, '填入章节', undo);
      return result;
    },
    clear,
    isBlank: () => isBlank(taHollow.value),
    text: () => taHollow.value,
    restore(text) {
      clear();
      taHollow.value = text;
    },
  };
}
