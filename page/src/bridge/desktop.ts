// The records of the desktop commands (closing, drafts, opening text files, the clipboard), as
// the backend answers them (docs/bridge.md).

// Sent when the window is closed (or the session ends); the page answers with `closeReady` once
// a run that streams is stopped and saved and its draft written, or with the error that kept
// it from that.
export const CLOSE_REQUESTED_EVENT = 'close-requested';

// A text file read into an input: the decoded text (LF line ends), the encoding the backend
// chose ("UTF-8", "UTF-16", "GB18030" or "Big5") and the file's name, for the toast
// "已读入 第十三章.txt（GB18030）".
export interface OpenedText {
  text: string;
  encoding: string;
  name: string;
}

// The bytes of a dropped file as the record of "read_dropped_file" carries them; the page passes
// `new Uint8Array(await file.arrayBuffer())`.
const ALPHABET = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
export function base64OfBytes(bytes: Uint8Array): string {
  const out: string[] = [];
  for (let i = 0; i < bytes.length; i += 3) {
    const a = bytes[i]!;
    const b = i + 1 < bytes.length ? bytes[i + 1]! : 0;
    const c = i + 2 < bytes.length ? bytes[i + 2]! : 0;
    const word = (a << 16) | (b << 8) | c;
    out.push(
      ALPHABET[word >> 18]! +
        ALPHABET[(word >> 12) & 63]! +
        (i + 1 < bytes.length ? ALPHABET[(word >> 6) & 63]! : '=') +
        (i + 2 < bytes.length ? ALPHABET[word & 63]! : '='),
    );
  }
  return out.join('');
}

// A network error from the backend: the command's text with the library's own words, then, after
// a line feed, the plain cause and what to do when the backend knows them ("无法连接代理
// 127.0.0.1:1：代理没有响应，检查代理设置或停用代理"). The page shows the plain part and keeps the
// rest as the details.
export function splitNetworkError(text: string): { message: string; plain: string | null } {
  const cut = text.indexOf('\n');
  if (cut < 0) return { message: text, plain: null };
  return { message: text.slice(0, cut), plain: text.slice(cut + 1) };
}

// What the writer reads of a failure: `prefix` and the plain cause, with the command's own text
// after a line feed as the details; a text without a plain cause stays as it is.
export function withPlainCause(prefix: string, text: string): string {
  const { message, plain } = splitNetworkError(text);
  return plain === null ? prefix + message : `${prefix}${plain}\n${message}`;
}
