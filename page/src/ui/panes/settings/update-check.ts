// The update check at the end of the about box: "检查更新" and the note line of the flow. The
// update and process interfaces are loaded only when the user checks.
import { PAGE_VERSION } from '../../../engine/record';
import { runUpdateFlow, type UpdateFacilities } from '../../../update/flow';
import { button } from '../../components';
import type { PaneContext } from '../../context';
import { setTextWithDetails } from '../../details';
import { el, setText } from '../../dom';

export function createUpdateCheck(ctx: PaneContext): HTMLElement[] {
  const btnCheckUpdate = button('btn-check-update', 'btn ghost small', '检查更新', () =>
    runUpdateFlow(view, facilities, PAGE_VERSION),
  );
  const updateNote = el('div', { id: 'update-note', class: 'kv muted' });
  Object.assign(ctx.els, { btnCheckUpdate, updateNote });

  const view = {
    note: (text: string) => setTextWithDetails(updateNote, text),
    checking(on: boolean) {
      btnCheckUpdate.disabled = on;
      setText(btnCheckUpdate, on ? '检查中…' : '检查更新');
    },
  };
  const { transport } = ctx;
  // The fallback outside the shell has no update operations; the flow loads none there.
  const facilities: UpdateFacilities = {
    inShell: transport.updates !== undefined,
    loadUpdater: () => transport.updates!(),
    loadProcess: () => transport.updates!(),
  };
  return [el('div', { class: 'actions' }, btnCheckUpdate), updateNote];
}
