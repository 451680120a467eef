// The update check at the end of the about box: "检查更新" and the note line of the flow. The
// update and process interfaces are loaded only when the user checks.
import { PAGE_VERSION } from '../../../engine/record';
import { runUpdateFlow, type UpdateFacilities } from '../../../update/flow';
import { button } from '../../components';
import type { PaneContext } from '../../context';
import { el, setText } from '../../dom';

export function createUpdateCheck(ctx: PaneContext): HTMLElement[] {
  const btnCheckUpdate = button('btn-check-update', 'btn ghost small', '检查更新', () =>
    runUpdateFlow(view, facilities, PAGE_VERSION),
  );
  const updateNote = el('div', { id: 'update-note', class: 'kv muted' });
  Object.assign(ctx.els, { btnCheckUpdate, updateNote });

  const view = {
    note: (text: string) => setText(updateNote, text),
    checking(on: boolean) {
      btnCheckUpdate.disabled = on;
      setText(btnCheckUpdate, on ? '检查中…' : '检查更新');
    },
  };
  const facilities: UpdateFacilities = {
    // The same test as the transport's: the fallback outside the shell has no folder operations.
    inShell: typeof ctx.transport.resultsDir === 'function',
    loadUpdater: async () => (await import('../../../bridge/updater')).updaterOf(ctx.window),
    loadProcess: async () => (await import('../../../bridge/updater')).processOf(ctx.window),
  };
  return [el('div', { class: 'actions' }, btnCheckUpdate), updateNote];
}
