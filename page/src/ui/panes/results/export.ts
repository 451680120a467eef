// Export of several results as one text file: the writer adds the opened result to the list, in
// the order of the chapters, and saves them joined through the native save dialog.
import { errorText, type ResultFile } from '../../../bridge/transport';
import { NO_SAVE_HERE, saveThroughDialog } from '../../../engine/dialog-save';
import type { ResultRef } from '../../../engine/extras';
import { joinChapters, type ChapterPart } from '../../../engine/joinchapters';
import { displayName } from '../../../engine/result-view';
import { labelLine } from '../../../shelf/marks';
import type { PaneContext } from '../../context';
import { el, setChildren } from '../../dom';

export const EXPORT_FILE_NAME = 'quillmere-合集.txt';
export const ALREADY_ADDED = '这个成果已在导出列表里';
export const EXPORT_DIALOG_TITLE = '导出为一个文件';

export interface ExportBox {
  root: HTMLElement;
  add(ref: ResultRef): void;
}

export function createExportBox(
  ctx: PaneContext,
  read: (ref: ResultRef) => Promise<ChapterPart | null>,
  // The result as the list has it, for its title and marks; null once it is no longer listed.
  listed: (ref: ResultRef) => ResultFile | null,
): ExportBox {
  const { transport, toast } = ctx;
  const chosen: ResultRef[] = [];
  const items = el('ol', { id: 'export-list', class: 'export-list' });
  const btnExport = el('button', { id: 'btn-export', class: 'btn primary small', text: '导出为一个文件' });
  const btnEmpty = el('button', { id: 'btn-export-clear', class: 'btn ghost small', text: '清空列表' });
  const root = el(
    'section',
    { id: 'export-box', class: 'export-box', attrs: { hidden: true } },
    el('div', { class: 'cmp-head' }, el('span', { class: 'cmp-title', text: '导出（按章节顺序）' }),
      el('div', { class: 'results-btns' }, btnExport, btnEmpty)),
    items,
  );

  const labelOf = (ref: ResultRef) => {
    const file = listed(ref);
    return file ? labelLine(file) : displayName(ref.name);
  };
  const draw = () => {
    root.hidden = chosen.length === 0;
    setChildren(
      items,
      ...chosen.map((ref, i) =>
        el(
          'li',
          { class: 'export-item' },
          el('span', { class: 'rname', text: `${ref.day} / ${labelOf(ref)}` }),
          el('button', {
            class: 'btn ghost small export-up',
            text: '上移',
            attrs: { disabled: i === 0 },
            on: { click: () => move(i) },
          }),
          el('button', { class: 'btn ghost small', text: '移除', on: { click: () => remove(i) } }),
        ),
      ),
    );
  };
  const move = (i: number) => {
    [chosen[i - 1], chosen[i]] = [chosen[i] as ResultRef, chosen[i - 1] as ResultRef];
    draw();
  };
  const remove = (i: number) => {
    chosen.splice(i, 1);
    draw();
  };

  btnEmpty.addEventListener('click', () => {
    chosen.length = 0;
    draw();
  });
  btnExport.addEventListener('click', async () => {
    if (!transport.saveText) {
      toast(NO_SAVE_HERE, 'err');
      return;
    }
    // The dialog opens in the output folder.
    let startFolder: string | undefined;
    try {
      startFolder = await transport.resultsDir?.(ctx.store.outDir());
    } catch (reason) {
      toast('导出失败：' + errorText(reason), 'err');
      return;
    }
    const parts: ChapterPart[] = [];
    for (const ref of chosen) {
      const part = await read(ref);
      if (!part) return;
      parts.push(part);
    }
    await saveThroughDialog(transport, toast, EXPORT_FILE_NAME, joinChapters(parts), {
      title: EXPORT_DIALOG_TITLE,
      startFolder,
    });
  });

  return {
    root,
    add(ref) {
      if (chosen.some((c) => c.day === ref.day && c.name === ref.name)) {
        toast(ALREADY_ADDED);
        return;
      }
      chosen.push(ref);
      draw();
    },
  };
}
