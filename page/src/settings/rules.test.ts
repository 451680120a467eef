import { describe, expect, it } from 'vitest';
import { acceptBaseUrl, acceptsProxy, composeProxy, describeProxy, splitProxy } from './rules';

describe('address rule', () => {
  it.each([
    ['https://host', 'https://host'],
    ['https://host/', 'https://host'],
    ['  http://127.0.0.1:8080///  ', 'http://127.0.0.1:8080'],
    ['\u3000https://api.example.com\u3000', 'https://api.example.com'],
    ['https://Host.Example', 'https://Host.Example'],
    ['http://[::1]:9000/', 'http://[::1]:9000'],
  ])('accepts %j as %j', (input, accepted) => {
    expect(acceptBaseUrl(input)).toBe(accepted);
  });

  it.each([
    ['empty', ''],
    ['blank', ' \u3000 '],
    ['missing', undefined],
    ['a path', 'https://host/api'],
    ['a query', 'https://host?x=1'],
    ['an empty query mark', 'https://host?'],
    ['a fragment', 'https://host#top'],
    ['a dot segment', 'https://host/.'],
    ['another scheme', 'ftp://host'],
    ['an upper-case scheme', 'HTTPS://host'],
    ['no slashes after the scheme', 'https:host'],
    ['white space inside', 'https://ho st'],
    ['an ideographic space inside', 'https://host\u3000x'],
    ['no host', 'https://'],
    ['not an address', 'host:8080'],
    ['a backslash path', 'https://host\\x'],
  ])('refuses %s', (_name, input) => {
    expect(acceptBaseUrl(input)).toBeNull();
  });
});

describe('proxy address rule', () => {
  it.each([
    ['', true],
    ['  ', true],
    ['http://127.0.0.1:7890', true],
    ['HTTPS://proxy:443', true],
    ['socks5://127.0.0.1:1080', true],
    ['socks5h://h:1', true],
    ['127.0.0.1:7890', false],
    ['socks4://h:1', false],
    ['http://a b', false],
    ['http://a\u3000b', false],
  ])('%j is accepted: %s', (input, accepted) => {
    expect(acceptsProxy(input)).toBe(accepted);
  });
});

describe('proxy composition and split', () => {
  it.each([
    ['127.0.0.1', '7890', 'http://127.0.0.1:7890'],
    [' 127.0.0.1 ', ' ', 'http://127.0.0.1'],
    ['', '7890', ''],
    ['SOCKS5://h/', '1080', 'socks5://h:1080'],
    ['http:///', '80', ''],
    ['h//', '', 'http://h'],
  ])('composes %j and %j into %j', (host, port, address) => {
    expect(composeProxy(host, port)).toBe(address);
  });

  it.each([
    ['', { scheme: 'http', host: '', port: '' }],
    ['http://127.0.0.1:7890', { scheme: 'http', host: '127.0.0.1', port: '7890' }],
    ['SOCKS5://10.0.0.1:1080', { scheme: 'socks5', host: '10.0.0.1', port: '1080' }],
    ['127.0.0.1', { scheme: 'http', host: '127.0.0.1', port: '' }],
    ['http://h:', { scheme: 'http', host: 'h:', port: '' }],
    ['http://[::1]:8080', { scheme: 'http', host: '[::1]', port: '8080' }],
    ['http://h:80x', { scheme: 'http', host: 'h:80x', port: '' }],
  ])('splits %j', (address, parts) => {
    expect(splitProxy(address)).toEqual(parts);
  });
});

describe('proxy description', () => {
  it.each([
    ['', '直连'],
    ['  ', '直连'],
    ['http://127.0.0.1:7890', '经代理 127.0.0.1:7890'],
    ['http://127.0.0.1:80', '经代理 127.0.0.1'],
    ['https://proxy.example:443', '经代理 proxy.example'],
    ['https://proxy.example:80', '经代理 proxy.example:80'],
    ['socks5://127.0.0.1:1080', '经代理 127.0.0.1:1080'],
    [' not a url ', '经代理 not a url'],
  ])('describes %j as %j', (route, text) => {
    expect(describeProxy(route)).toBe(text);
  });
});
