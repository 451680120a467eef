// The update flow behind "检查更新": check, download and install with progress, restart. Every
// message it shows goes to the one note line; the button shows that a check is running.
import { withPlainCause } from '../bridge/desktop';
import { errorText } from '../bridge/transport';
import type { DownloadEvent, Process, Updater } from '../bridge/updater';

export interface UpdateView {
  note(text: string): void;
  // True: the button is disabled and reads "检查中…"; false: enabled, "检查更新".
  checking(on: boolean): void;
}

export interface UpdateFacilities {
  inShell: boolean;
  loadUpdater(): Promise<Updater>;
  loadProcess(): Promise<Process>;
}

// The latest piece's size, not a running total.
export function progressNote(event: DownloadEvent): string | null {
  if (event.event === 'Progress') {
    return `正在下载 ${Math.round((event.data?.chunkLength ?? 0) / 1024)} KB…`;
  }
  if (event.event === 'Finished') return '下载完成，正在安装…';
  return null;
}

// True once the offer is installed; false when nothing newer is published.
async function checkAndInstall(
  view: UpdateView,
  facilities: UpdateFacilities,
  version: string,
): Promise<boolean> {
  const updater = await facilities.loadUpdater();
  view.checking(true);
  const update = await updater.check();
  if (!update) {
    view.note(`已是最新版本（${version}）。`);
    return false;
  }
  view.note(`发现新版本 ${update.version}：${update.body ?? ''}`);
  await update.downloadAndInstall((event) => {
    const text = progressNote(event);
    if (text !== null) view.note(text);
  });
  return true;
}

export async function runUpdateFlow(
  view: UpdateView,
  facilities: UpdateFacilities,
  version: string,
): Promise<void> {
  if (!facilities.inShell) {
    view.note('这个版本不支持自动更新。');
    return;
  }
  let installed = false;
  try {
    installed = await checkAndInstall(view, facilities, version);
  } catch (error) {
    view.note(withPlainCause('检查更新失败：', errorText(error)));
  }
  if (installed) {
    view.note('安装完成，正在重启…');
    try {
      await (await facilities.loadProcess()).relaunch();
      // The new client replaces this page; it does not come back to idle.
      return;
    } catch {
      view.note('安装完成，请手动重启客户端。');
    }
  }
  view.checking(false);
}
