// "打开…" beside each input, and a text file dropped onto one: the backend reads and decodes the
// file (any of the Chinese encodings) and the input takes its text. The text goes in as an edit
// of the field, so the field's own undo (Ctrl+Z) brings back what it held before, and the toast's
// "撤销" puts every input back as the pane's other replacing actions do.
import { base64OfBytes, type OpenedText } from '../../../bridge/desktop';
import { errorText } from '../../../bridge/transport';
import { isBlank } from '../../../text/whitespace';
import type { PaneContext, ToastAction } from '../../context';
import { el } from '../../dom';

// What the backend reads at most; a larger file is refused here before its bytes cross over.
const MAX_FILE_BYTES = 32 * 1024 * 1024;

export interface OpenTarget {
  // The input's name in the button's id: "btn-open-" + name.
  name: string;
  input: HTMLTextAreaElement;
  // Puts the button where it shows.
  place(button: HTMLButtonElement): void;
}

export const openedToast = (opened: OpenedText, replaced: boolean) =>
  `已读入 ${opened.name}（${opened.encoding}）` + (replaced ? '，Ctrl+Z 可撤销' : '');

export const tooLargeText = (name: string, bytes: number) =>
  `无法读入 ${name}：文件太大（${(bytes / 1048576).toFixed(1)} MB），最多读入 32 MB`;

const hasFiles = (event: DragEvent) => [...(event.dataTransfer?.types ?? [])].includes('Files');

// Runs an edit that replaces the writer's text and answers the toast's "撤销" for it.
export type ReplaceWithUndo = (label: string, edit: () => void) => ToastAction;

export function createOpenControls(
  ctx: PaneContext,
  targets: readonly OpenTarget[],
  replaceWithUndo: ReplaceWithUndo,
): void {
  const { transport, toast, document } = ctx;
  const { openTextFile, readDroppedFile } = transport;
  if (!openTextFile || !readDroppedFile) return;

  const edit = (input: HTMLTextAreaElement, text: string) => {
    input.focus();
    input.select();
    // An edit the field can undo; where the engine cannot insert, the value is set and the
    // change announced as typing would.
    const edited =
      typeof document.execCommand === 'function' && document.execCommand('insertText', false, text);
    if (!edited || input.value !== text) {
      input.value = text;
      input.dispatchEvent(new Event('input', { bubbles: true }));
    }
    input.setSelectionRange(0, 0);
    input.scrollTop = 0;
  };
  const fill = (input: HTMLTextAreaElement, opened: OpenedText) => {
    const replaced = !isBlank(input.value);
    if (!replaced) {
      edit(input, opened.text);
      toast(openedToast(opened, false));
      return;
    }
    const undo = replaceWithUndo('读入文件', () => edit(input, opened.text));
    toast(openedToast(opened, true), undefined, undo);
  };
  const read = async (input: HTMLTextAreaElement, reading: () => Promise<OpenedText | null>) => {
    try {
      const opened = await reading();
      if (opened) fill(input, opened);
    } catch (reason) {
      toast(errorText(reason), 'err');
    }
  };

  for (const { name, input, place } of targets) {
    const button = el('button', {
      id: 'btn-open-' + name,
      class: 'btn ghost small tb-open',
      text: '打开…',
      attrs: { title: '读入一个 .txt 文件（UTF-8、UTF-16、GB18030/GBK 或 Big5），也可以把文件拖到框里' },
      on: { click: () => void read(input, openTextFile) },
    });
    place(button);
    ctx.els['btnOpen' + name[0]!.toUpperCase() + name.slice(1)] = button;

    // Only files are taken over; dragged text still goes in as the field would take it.
    input.addEventListener('dragover', (event) => {
      if (!hasFiles(event)) return;
      event.preventDefault();
      if (event.dataTransfer) event.dataTransfer.dropEffect = 'copy';
    });
    input.addEventListener('drop', (event) => {
      const file = event.dataTransfer?.files[0];
      if (!file) return;
      event.preventDefault();
      if (file.size > MAX_FILE_BYTES) {
        toast(tooLargeText(file.name, file.size), 'err');
        return;
      }
      void read(input, async () =>
        readDroppedFile(file.name, base64OfBytes(new Uint8Array(await file.arrayBuffer()))),
      );
    });
  }
}
