// The page-side interfaces of the shell's update and process facilities, the transport's update
// operations. The transport loads this module only when the user checks for an update.
import type { ShellBridge } from './shell';

// What "update_install" reports while it downloads, in order: Started, Progress per piece,
// Finished (docs/bridge.md, event "update-progress").
export type DownloadEvent =
  | { event: 'Started'; data: { contentLength: number | null } }
  | { event: 'Progress'; data: { chunkLength?: number } }
  | { event: 'Finished'; data: Record<string, never> };

// The answer of "update_check" when a newer version is offered.
export interface UpdateInfo {
  version: string;
  body: string | null;
  date: string | null;
}

export interface Update extends UpdateInfo {
  // Downloads, verifies and installs the offer; resolves once it is installed.
  downloadAndInstall(onEvent: (event: DownloadEvent) => void): Promise<void>;
}

export interface Updater {
  // The offer, or null when nothing newer is published.
  check(): Promise<Update | null>;
}

export interface Process {
  // Starts the client again; the running one ends once the new one can take over.
  relaunch(): Promise<void>;
}

export function createUpdater(bridge: ShellBridge): Updater {
  async function downloadAndInstall(onEvent: (event: DownloadEvent) => void): Promise<void> {
    const unlisten = await bridge.events.listen<DownloadEvent>('update-progress', (e) => onEvent(e.payload));
    try {
      await bridge.commands.invoke('update_install', {});
    } finally {
      unlisten();
    }
  }
  return {
    async check() {
      const info = (await bridge.commands.invoke('update_check', {})) as UpdateInfo | null;
      return info ? { ...info, downloadAndInstall } : null;
    },
  };
}

export function createProcess(bridge: ShellBridge): Process {
  return {
    async relaunch() {
      await bridge.commands.invoke('relaunch', {});
    },
  };
}
