// Saving a text where the user chooses, through the native save dialog, with the toast that
// says how it went.
import { errorText, type FullTransport } from '../bridge/transport';

export const NO_SAVE_HERE = '当前环境不支持保存文件';

// Resolves once the dialog is closed and the outcome shown; nothing is thrown.
export async function saveThroughDialog(
  transport: Partial<Pick<FullTransport, 'saveText'>>,
  toast: (text: string, kind?: 'err') => void,
  defaultName: string,
  content: string,
): Promise<void> {
  if (!transport.saveText) {
    toast(NO_SAVE_HERE, 'err');
    return;
  }
  try {
    const path = await transport.saveText(defaultName, content);
    toast(path === null ? '已取消保存' : '已保存到 ' + path);
  } catch (reason) {
    toast('保存失败：' + errorText(reason), 'err');
  }
}
