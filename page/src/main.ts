import { chooseTransport } from './bridge/transport';
import { createController } from './ui/controller';

const transport = chooseTransport(window as unknown as Record<string, unknown>);
// Reached on every call, so that a storage that refuses access fails inside the settings store,
// which reads it as empty, rather than here.
const storage = {
  getItem: (key: string) => window.localStorage.getItem(key),
  setItem: (key: string, value: string) => window.localStorage.setItem(key, value),
  removeItem: (key: string) => window.localStorage.removeItem(key),
};
const controller = createController({ document, window, storage, transport });
void controller.boot();
// Exposed for diagnostics and the end-to-end tests, which drive the real transport.
(window as unknown as { quillmereTransport: unknown }).quillmereTransport = transport;
