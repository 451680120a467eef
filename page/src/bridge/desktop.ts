// The records of the desktop commands (closing, drafts, opening text files, the clipboard), as
// the backend answers them (docs/bridge.md).

// Sent when the window is closed (or the session ends) while a run streams; the page answers
// with `closeReady` once the run is stopped and saved, or with the error that kept it from that.
export const CLOSE_REQUESTED_EVENT = 'close-requested';
