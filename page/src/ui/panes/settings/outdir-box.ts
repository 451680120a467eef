// The output folder box: where results are saved, chosen by typing or through the native folder
// picker, reset to the default, or opened in the file manager.
import { errorText } from '../../../bridge/transport';
import { trimWhiteSpace } from '../../../text/whitespace';
import { button, sbox } from '../../components';
import type { PaneActions, PaneContext } from '../../context';
import { el, setText } from '../../dom';

export const DEFAULT_FOLDER_HINT = '留空则默认根目录output文件夹';
export const PICK_TITLE = '选择成果文件夹';

export function createOutDirBox(ctx: PaneContext): HTMLElement {
  const { store, actions, transport, toast } = ctx;
  const inputOutdir = el('input', {
    id: 'input-outdir',
    class: 'input wide',
    attrs: { autocomplete: 'off', spellcheck: 'false' },
  });
  const btnSaveOutdir = button('btn-save-outdir', 'btn primary', '保存', () =>
    ops.saveOutDir(),
  );
  const btnPickOutdir = button('btn-pick-outdir', 'btn', '选择…', () => ops.pickOutDir());
  const btnDefaultOutdir = button('btn-default-outdir', 'btn ghost', '默认', () =>
    ops.resetOutDir(),
  );
  const btnOpenOutdir = button('btn-open-outdir', 'btn', '打开输出目录', () =>
    actions.openOutDir(),
  );
  const outdirStatus = el('p', { id: 'outdir-status', class: 'hint' });
  Object.assign(ctx.els, {
    inputOutdir,
    btnSaveOutdir,
    btnPickOutdir,
    btnDefaultOutdir,
    btnOpenOutdir,
    outdirStatus,
  });

  // Once the backend can name the default folder, the empty field says that it is used.
  const queryDefaultFolder = () => {
    if (!transport.resultsDir) return;
    transport.resultsDir('').then(
      () => {
        setText(outdirStatus, '');
        inputOutdir.placeholder = DEFAULT_FOLDER_HINT;
      },
      // Without an answer the field simply keeps no placeholder; saving still works.
      () => undefined,
    );
  };

  const ops = {
    async saveOutDir() {
      const typed = inputOutdir.value;
      const folder = trimWhiteSpace(typed);
      // The backend's folder rule decides what it will accept; a refused folder is not stored.
      if (folder !== '' && transport.resultsDir) {
        try {
          await transport.resultsDir(folder);
        } catch (reason) {
          setText(outdirStatus, errorText(reason));
          return;
        }
      }
      const stored = store.setOutDir(typed);
      inputOutdir.value = stored;
      setText(outdirStatus, stored === '' ? '' : '已保存：' + stored);
      toast(stored === '' ? '已改回默认输出文件夹' : '输出文件夹已保存');
      void actions.refreshResults(false);
      if (stored === '') queryDefaultFolder();
    },
    async pickOutDir() {
      if (!transport.pickFolder) {
        toast('当前环境无法选择文件夹', 'err');
        return;
      }
      let path: string | null;
      try {
        path = await transport.pickFolder(PICK_TITLE);
      } catch (reason) {
        toast('选择文件夹失败：' + errorText(reason), 'err');
        return;
      }
      if (path === null) return;
      inputOutdir.value = path;
      await ops.saveOutDir();
    },
    resetOutDir() {
      store.setOutDir('');
      inputOutdir.value = '';
      toast('已改回默认输出文件夹');
      queryDefaultFolder();
      void actions.refreshResults(false);
    },
    async openOutDir() {
      if (!transport.openResultsDir) {
        toast('当前环境无法打开目录', 'err');
        return;
      }
      try {
        const path = await transport.openResultsDir(store.outDir());
        if (path) toast('已打开 ' + path);
      } catch (reason) {
        toast('打开目录失败：' + errorText(reason), 'err');
      }
    },
    showStoredOutDir() {
      inputOutdir.value = store.outDir();
      queryDefaultFolder();
    },
  };
  Object.assign(actions, {
    openOutDir: ops.openOutDir,
    showStoredOutDir: ops.showStoredOutDir,
  } satisfies Pick<PaneActions, 'openOutDir' | 'showStoredOutDir'>);

  return sbox(
    '输出文件夹',
    {},
    inputOutdir,
    el('div', { class: 'actions' }, btnSaveOutdir, btnPickOutdir, btnDefaultOutdir, btnOpenOutdir),
    outdirStatus,
  );
}
