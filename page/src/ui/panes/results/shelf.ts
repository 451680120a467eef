// Naming and removing the opened result, and emptying the trash. A title of the writer's own is
// written into the result's metadata document; a removed result goes into the hidden trash folder
// of the results folder, with an undo in the toast; only "清空回收站", asked twice, deletes.
import { errorText, type FullTransport } from '../../../bridge/transport';
import type { ResultRef } from '../../../engine/extras';
import { labelLine } from '../../../shelf/marks';
import { displayName } from '../../../engine/result-view';
import type { PaneContext } from '../../context';
import { el, setText } from '../../dom';
import type { ListDrawer } from './list';

export const EMPTY_TRASH = '清空回收站';
export const CONFIRM_EMPTY = '确认清空';
export const CONFIRM_EMPTY_MS = 8000;
export const CONFIRM_EMPTY_NOTICE = '再点一次「确认清空」，回收站里的成果将被永久删除';

export interface ShelfTools {
  // The controls of the opened result's tool row.
  tools: HTMLElement[];
  emptyTrash: HTMLElement;
  viewed(ref: ResultRef): void;
}

type ShelfTransport = Pick<FullTransport, 'setResultTitle' | 'removeResult' | 'restoreResult' | 'emptyTrash'>;

const hasShelf = (transport: Partial<ShelfTransport>): transport is ShelfTransport =>
  Boolean(transport.setResultTitle && transport.removeResult && transport.restoreResult && transport.emptyTrash);

export function createShelfTools(
  ctx: PaneContext,
  shelf: ListDrawer,
  // The opened result left the list: the view shows its hint again.
  closed: () => void,
): ShelfTools {
  const { actions, store, toast, timers } = ctx;
  const transport = ctx.transport as Partial<ShelfTransport>;
  let opened: ResultRef | null = null;

  const btnName = el('button', {
    id: 'btn-result-name',
    class: 'btn ghost small',
    text: '命名',
    attrs: { title: '给这个成果起自己的标题（文件名不变）' },
  });
  const field = el('input', {
    id: 'result-title',
    class: 'input result-title',
    attrs: { type: 'text', hidden: true, placeholder: '自己的标题，回车保存；留空去掉', 'aria-label': '成果标题' },
  });
  const btnRemove = el('button', {
    id: 'btn-result-remove',
    class: 'btn ghost small',
    text: '移除',
    attrs: { title: '移到成果文件夹里的回收站，可撤销' },
  });
  const btnEmpty = el('button', {
    id: 'btn-empty-trash',
    class: 'btn ghost small',
    text: EMPTY_TRASH,
    attrs: { title: '永久删除回收站里的成果' },
  });
  const shown = (ref: ResultRef) => {
    const file = shelf.fileOf(ref.day, ref.name);
    return file ? labelLine(file) : displayName(ref.name);
  };

  const closeField = () => {
    field.hidden = true;
    btnName.hidden = false;
  };
  btnName.addEventListener('click', () => {
    if (!opened) return;
    field.value = shelf.fileOf(opened.day, opened.name)?.own_title ?? '';
    btnName.hidden = true;
    field.hidden = false;
    field.focus();
    field.select();
  });
  field.addEventListener('keydown', (event) => {
    if (event.key === 'Escape') closeField();
    if (event.key !== 'Enter' || !opened || !hasShelf(transport)) return;
    event.preventDefault();
    const ref = opened;
    const title = field.value.trim();
    void (async () => {
      try {
        await transport.setResultTitle(store.outDir(), ref.day, ref.name, title);
      } catch (reason) {
        toast('命名失败：' + errorText(reason), 'err');
        return;
      }
      shelf.update(ref.day, ref.name, { own_title: title === '' ? null : title });
      if (opened === ref) closeField();
      toast(title === '' ? '已去掉自己的标题' : `已命名：${title}`);
    })();
  });

  btnRemove.addEventListener('click', async () => {
    if (!opened || !hasShelf(transport)) return;
    const ref = opened;
    const label = shown(ref);
    let trashed;
    try {
      trashed = await transport.removeResult(store.outDir(), ref.day, ref.name);
    } catch (reason) {
      toast('移除失败：' + errorText(reason), 'err');
      return;
    }
    opened = null;
    closed();
    await actions.refreshResults(false);
    toast(`已移到回收站：${label}`, undefined, {
      label: '撤销',
      run: () =>
        void (async () => {
          try {
            await transport.restoreResult(store.outDir(), trashed.day, trashed.name, trashed.trashed);
          } catch (reason) {
            toast('恢复失败：' + errorText(reason), 'err');
            return;
          }
          await actions.refreshResults(false);
          await actions.viewResult(trashed.day, trashed.name);
          toast(`已恢复：${label}`);
        })(),
    });
  });

  // The first click asks; a second one within CONFIRM_EMPTY_MS deletes.
  let asking: unknown = null;
  const stopAsking = () => {
    if (asking !== null) timers.clearTimeout(asking);
    asking = null;
    setText(btnEmpty, EMPTY_TRASH);
    btnEmpty.classList.remove('danger');
  };
  btnEmpty.addEventListener('click', async () => {
    if (!hasShelf(transport)) return;
    if (asking === null) {
      setText(btnEmpty, CONFIRM_EMPTY);
      btnEmpty.classList.add('danger');
      asking = timers.setTimeout(stopAsking, CONFIRM_EMPTY_MS);
      toast(CONFIRM_EMPTY_NOTICE);
      return;
    }
    stopAsking();
    try {
      const { removed } = await transport.emptyTrash(store.outDir());
      toast(removed === 0 ? '回收站是空的' : `已清空回收站：删除了 ${removed} 个成果`);
    } catch (reason) {
      toast('清空回收站失败：' + errorText(reason), 'err');
    }
  });
  btnEmpty.hidden = !hasShelf(transport);

  return {
    tools: [btnName, field, btnRemove],
    emptyTrash: btnEmpty,
    viewed(ref) {
      opened = ref;
      closeField();
      btnName.hidden = btnRemove.hidden = !hasShelf(transport);
    },
  };
}
