// What the page accepts as the API address and as a proxy address, how a proxy address is put
// together from the form's host and port and taken apart again, and how a route is shown.
import { hasWhiteSpace, trimWhiteSpace } from '../text/whitespace';

export const PROXY_SCHEMES = ['http://', 'https://', 'socks5://', 'socks5h://'] as const;

interface ParsedUrl {
  protocol: string;
  hostname: string;
  host: string;
  pathname: string;
  search: string;
  hash: string;
}

// The runtime's WHATWG parser; the page's pure modules are compiled without the DOM typings.
const UrlParser = (globalThis as unknown as { URL: new (text: string) => ParsedUrl }).URL;

export function parseUrl(text: string): ParsedUrl | null {
  try {
    return new UrlParser(text);
  } catch {
    // The constructor's only way of saying that the text is not an absolute address.
    return null;
  }
}

function dropFinalSlashes(text: string): string {
  let end = text.length;
  while (end > 0 && text.charCodeAt(end - 1) === 0x2f) end--;
  return text.slice(0, end);
}

// The backend takes only a lower-case scheme, and a text with a path, query or fragment mark
// would make every request address wrong once a path is appended to it.
const PLAIN_ORIGIN = /^https?:\/\/[^/?#\\]+$/;

export function acceptBaseUrl(value: unknown): string | null {
  const trimmed = trimWhiteSpace(value === null || value === undefined ? '' : String(value));
  if (trimmed === '') return null;
  const text = dropFinalSlashes(trimmed);
  if (hasWhiteSpace(text) || !PLAIN_ORIGIN.test(text)) return null;
  const url = parseUrl(text);
  if (!url) return null;
  if (url.protocol !== 'http:' && url.protocol !== 'https:') return null;
  if (url.hostname === '' || url.pathname !== '/' || url.search !== '' || url.hash !== '') {
    return null;
  }
  return text;
}

export function acceptsProxy(value: unknown): boolean {
  const text = trimWhiteSpace(value === null || value === undefined ? '' : String(value));
  if (text === '') return true;
  if (hasWhiteSpace(text)) return false;
  const lower = text.toLowerCase();
  return PROXY_SCHEMES.some((scheme) => lower.startsWith(scheme));
}

const SCHEME = /^([A-Za-z][A-Za-z0-9+.-]*):\/\//;

export function composeProxy(host: string, port: string): string {
  const trimmedHost = trimWhiteSpace(host);
  if (trimmedHost === '') return '';
  const match = SCHEME.exec(trimmedHost);
  const scheme = match ? (match[1] as string).toLowerCase() + '://' : 'http://';
  const rest = dropFinalSlashes(match ? trimmedHost.slice(match[0].length) : trimmedHost);
  if (rest === '') return '';
  const trimmedPort = trimWhiteSpace(port);
  return scheme + rest + (trimmedPort === '' ? '' : ':' + trimmedPort);
}

export interface ProxyParts {
  scheme: string;
  host: string;
  port: string;
}

export function splitProxy(value: string): ProxyParts {
  const text = trimWhiteSpace(value);
  if (text === '') return { scheme: 'http', host: '', port: '' };
  const match = SCHEME.exec(text);
  const scheme = match ? (match[1] as string).toLowerCase() : 'http';
  const rest = match ? text.slice(match[0].length) : text;
  const colon = rest.lastIndexOf(':');
  const digits = colon < 0 ? '' : rest.slice(colon + 1);
  if (digits !== '' && /^[0-9]+$/.test(digits)) {
    return { scheme, host: rest.slice(0, colon), port: digits };
  }
  return { scheme, host: rest, port: '' };
}

export const DIRECT = '直连';
export const VIA_PROXY = '经代理 ';

export function describeProxy(route: string | null | undefined): string {
  const text = trimWhiteSpace(route ?? '');
  if (text === '') return DIRECT;
  const url = parseUrl(text);
  // The parser's host leaves out a port equal to the scheme's default.
  return VIA_PROXY + (url && url.hostname !== '' ? url.host : text);
}
