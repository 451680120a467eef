// Closing the window: the shell asks first ("close-requested"), the page stops a run that streams
// and saves what has arrived as its stop button does, and answers whether that worked. The
// window closes on success and stays open on a failure, whose text the page shows itself.
import type { FullTransport, Unlisten } from './transport';
import { errorText } from './transport';

export type CloseTransport = Pick<FullTransport, 'onCloseRequested' | 'closeReady'>;

// `stopAndSave` stops the run if one streams and saves its partial text: true when saved or when
// nothing was running, else the error text shown to the writer.
export function guardClose(
  transport: CloseTransport,
  stopAndSave: () => Promise<true | string>,
): Promise<Unlisten> {
  // A second request while the first is saving (the close button pressed twice) is answered by
  // the first save's outcome; the shell waits for one answer only.
  let saving = false;
  return transport.onCloseRequested(async () => {
    if (saving) return;
    saving = true;
    let error: string | null;
    try {
      const outcome = await stopAndSave();
      error = outcome === true ? null : outcome;
    } catch (reason) {
      error = errorText(reason);
    } finally {
      saving = false;
    }
    await transport.closeReady(error);
  });
}
