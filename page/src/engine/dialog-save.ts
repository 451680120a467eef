// Saving a text where the user chooses, through the native save dialog, with the toast that
// says how it went.
import { errorText, type FullTransport } from '../bridge/transport';

export const NO_SAVE_HERE = '当前环境不支持保存文件';

// The dialog's own title and the folder it opens in; without them the backend's defaults.
export interface DialogPlace {
  title: string;
  startFolder?: string;
}

// Resolves once the dialog is closed and the outcome shown; nothing is thrown.
export async function saveThroughDialog(
  transport: Partial<Pick<FullTransport, 'saveText'>>,
  toast: (text: string, kind?: 'err') => void,
  defaultName: string,
  content: string,
  place?: DialogPlace,
): Promise<void> {
  if (!transport.saveText) {
    toast(NO_SAVE_HERE, 'err');
    return;
  }
  try {
    const path = place
      ? await transport.saveText(defaultName, content, place.title, place.startFolder)
      : await transport.saveText(defaultName, content);
    toast(path === null ? '已取消保存' : '已保存到 ' + path);
  } catch (reason) {
    toast('保存失败：' + errorText(reason), 'err');
  }
}
