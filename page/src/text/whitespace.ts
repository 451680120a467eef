// The page's white space, used wherever a text is trimmed, tested for blank lines or stripped of
// spaces: tab, vertical tab, form feed, the Unicode space separators (space, no-break space, the
// ideographic space among them), the zero-width no-break space and the line terminators.
// Spelled out rather than left to `\s` so that every rule shares one list.
const WHITE_SPACE_CHARS =
  '\t\v\f \u00a0\ufeff\u1680\u2000\u2001\u2002\u2003\u2004\u2005\u2006\u2007\u2008\u2009' +
  '\u200a\u202f\u205f\u3000\n\r\u2028\u2029';

// One flag per UTF-16 code unit: the tests below run once per character of whole chapters.
const CODES = new Uint8Array(0x10000);
for (const ch of WHITE_SPACE_CHARS) CODES[ch.charCodeAt(0)] = 1;

// A bracket expression body for building regular expressions over the same set.
export const WHITE_SPACE_CLASS = [...WHITE_SPACE_CHARS]
  .map((ch) => '\\u' + ch.charCodeAt(0).toString(16).padStart(4, '0'))
  .join('');

const RUNS = new RegExp('[' + WHITE_SPACE_CLASS + ']+', 'g');

export function isWhiteSpaceCode(code: number): boolean {
  return CODES[code] === 1;
}

export function trimWhiteSpace(text: string): string {
  let start = 0;
  let end = text.length;
  while (start < end && CODES[text.charCodeAt(start)] === 1) start++;
  while (end > start && CODES[text.charCodeAt(end - 1)] === 1) end--;
  return start === 0 && end === text.length ? text : text.slice(start, end);
}

export function isBlank(text: string): boolean {
  for (let i = 0; i < text.length; i++) {
    if (CODES[text.charCodeAt(i)] !== 1) return false;
  }
  return true;
}

export function hasWhiteSpace(text: string): boolean {
  for (let i = 0; i < text.length; i++) {
    if (CODES[text.charCodeAt(i)] === 1) return true;
  }
  return false;
}

export function removeWhiteSpace(text: string): string {
  return text.replace(RUNS, '');
}
