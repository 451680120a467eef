import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import { cleanHttpError, createSseParser, createStreamRecord, readFrame } from './sse';

function parseAll(chunks: string[]): string[] {
  const parser = createSseParser();
  const out = chunks.flatMap((c) => parser.push(c));
  return [...out, ...parser.flush()];
}

describe('SSE line parser', () => {
  it('delivers a data line split across two chunks only once it is complete', () => {
    const parser = createSseParser();
    expect(parser.push('da')).toEqual([]);
    expect(parser.push('ta: {"a":1}\n\n')).toEqual(['{"a":1}']);
    expect(parser.flush()).toEqual([]);
  });

  it.each([
    ['two data lines join with a line feed', 'data: a\ndata: b\n\n', ['a\nb']],
    ['CR LF line ends', 'data: a\r\ndata: b\r\n\r\ndata: c\r\n\r\n', ['a\nb', 'c']],
    ['an empty data value yields nothing', 'data:\n\n', []],
    ['comments are ignored', ': keep-alive\n:\n\n', []],
    ['a blank line alone yields nothing', '\n\n\n', []],
    ['two leading spaces keep one', 'data:  x\n\n', [' x']],
    ['no space after the colon', 'data:x\n\n', ['x']],
    ['a field without a colon counts as data with no value', 'data\ndata: y\n\n', ['\ny']],
    ['other fields are ignored', 'event: delta\nid: 7\nretry: 10\ndata: z\n\n', ['z']],
    ['a lone CR does not end a line', 'data: a\rb\n\n', ['a\rb']],
    ['only one final CR is removed', 'data: a\r\r\n\n', ['a\r']],
    ['the last data without a blank line comes through flush', 'data: a\n\ndata: b\n', ['a', 'b']],
    ['the last data without any line feed comes through flush', 'data: [DONE]', ['[DONE]']],
    ['a field name is case-sensitive', 'Data: no\n\n', []],
  ])('%s', (_name, stream, events) => {
    expect(parseAll([stream])).toEqual(events);
  });

  it('returns from push only the events that chunk completed', () => {
    const parser = createSseParser();
    expect(parser.push('data: 1\n\ndata: 2\n')).toEqual(['1']);
    expect(parser.push('\ndata: 3')).toEqual(['2']);
    expect(parser.flush()).toEqual(['3']);
    expect(parser.flush()).toEqual([]);
  });

  it.each([null, undefined])('treats a %s chunk as nothing', (chunk) => {
    const parser = createSseParser();
    expect(parser.push('data: a')).toEqual([]);
    expect(parser.push(chunk)).toEqual([]);
    expect(parser.push('\n\n')).toEqual(['a']);
  });

  it('gives the same events however the stream is cut', () => {
    const line = fc.oneof(
      fc.string({ unit: fc.constantFrom('a', '甲', ' ', ':', '\r', '"') }).map((s) => 'data:' + s),
      fc.constantFrom('', ': ping', 'event: x', 'data', 'id: 1'),
    );
    const stream = fc
      .tuple(fc.array(line, { maxLength: 30 }), fc.constantFrom('\n', '\r\n'), fc.boolean())
      .map(([lines, eol, closed]) => lines.join(eol) + (closed ? eol : ''));
    fc.assert(
      fc.property(stream, fc.array(fc.nat(), { maxLength: 12 }), (text, cuts) => {
        const points = [...new Set(cuts.map((c) => c % (text.length + 1)))].sort((a, b) => a - b);
        const chunks: string[] = [];
        let from = 0;
        for (const p of points) {
          chunks.push(text.slice(from, p));
          from = p;
        }
        chunks.push(text.slice(from));
        expect(parseAll(chunks)).toEqual(parseAll([text]));
        expect(parseAll([...text])).toEqual(parseAll([text]));
      }),
      { numRuns: 400 },
    );
  });
});

describe('frame reader', () => {
  it('replaces usage from a usage-only frame and reports meta', () => {
    const record = createStreamRecord();
    expect(readFrame(record, '{"usage":{"prompt_tokens":3}}')).toEqual({ kind: 'meta', delta: '' });
    expect(record.usage).toEqual({ prompt_tokens: 3 });
    expect(record.frames).toBe(1);
  });

  it('joins the deltas of all choices into one text outcome', () => {
    const record = createStreamRecord();
    record.text = '前';
    const frame = { choices: [{ delta: { content: '甲' } }, { delta: { content: '乙' } }] };
    expect(readFrame(record, JSON.stringify(frame))).toEqual({ kind: 'text', delta: '甲乙' });
    expect(record.text).toBe('前甲乙');
  });

  it.each([
    ['[DONE]', 'done', true],
    ['not json', 'skip', false],
    ['null', 'skip', false],
    ['42', 'skip', false],
    ['"text"', 'skip', false],
    ['true', 'skip', false],
    ['[1,2]', 'skip', false],
  ])('counts %j as a frame of kind %s', (data, kind, done) => {
    const record = createStreamRecord();
    expect(readFrame(record, data).kind).toBe(kind);
    expect(record.frames).toBe(1);
    expect(record.done).toBe(done);
    expect({ ...record, frames: 0, done: false }).toEqual(createStreamRecord());
  });

  it('takes the bookkeeping members, a finish_reason winning over finish', () => {
    const record = createStreamRecord();
    readFrame(
      record,
      JSON.stringify({
        model: 'm-1',
        cost_usd: '0.0125',
        truncated: true,
        finish: 'stop',
        note: '备注',
        choices: [{ delta: {}, finish_reason: 'length' }],
      }),
    );
    expect(record).toMatchObject({
      model: 'm-1',
      costUsd: 0.0125,
      truncated: true,
      finish: 'length',
      note: '备注',
      text: '',
    });
  });

  it('keeps earlier values against empty, null and mistyped members', () => {
    const record = createStreamRecord();
    readFrame(
      record,
      JSON.stringify({
        model: 'm',
        cost_usd: 0.5,
        finish: 'length',
        note: 'n',
        truncated: true,
        usage: { a: 1 },
      }),
    );
    readFrame(
      record,
      JSON.stringify({
        model: '',
        cost_usd: null,
        finish: '',
        note: 7,
        truncated: false,
        usage: 'x',
        choices: 'nope',
      }),
    );
    readFrame(
      record,
      JSON.stringify({ cost_usd: 'abc', choices: [null, { delta: { content: 5 } }] }),
    );
    expect(record).toMatchObject({
      model: 'm',
      costUsd: 0.5,
      finish: 'length',
      note: 'n',
      truncated: true,
      usage: { a: 1 },
      frames: 3,
      text: '',
    });
  });

  it('accepts a zero cost', () => {
    const record = createStreamRecord();
    readFrame(record, '{"cost_usd":0}');
    expect(record.costUsd).toBe(0);
  });
});

describe('HTTP error cleaner', () => {
  it.each([
    [
      'a refused stream with a JSON message',
      'HTTP 429：{"error":{"message":"太快了"}}',
      'HTTP 429：太快了',
    ],
    [
      'a body over several lines',
      'HTTP 401：{\n"error": {"message": "Key无效"}\n}',
      'HTTP 401：Key无效',
    ],
    [
      'a body cut short by the backend',
      'HTTP 500：{"error":{"message":"长',
      'HTTP 500：{"error":{"message":"长',
    ],
    [
      'a body without a message',
      'HTTP 400：{"error":{"code":"x"}}',
      'HTTP 400：{"error":{"code":"x"}}',
    ],
    ['an HTML body', 'HTTP 502：<html>bad</html>', 'HTTP 502：<html>bad</html>'],
    ['a network error', '网络错误：connection refused', '网络错误：connection refused'],
    ['an ASCII colon', 'HTTP 429:{"error":{"message":"m"}}', 'HTTP 429:{"error":{"message":"m"}}'],
    [
      'text before the status',
      'x HTTP 429：{"error":{"message":"m"}}',
      'x HTTP 429：{"error":{"message":"m"}}',
    ],
  ])('%s', (_name, input, expected) => {
    expect(cleanHttpError(input)).toBe(expected);
  });

  it.each([
    [null, ''],
    [undefined, ''],
    [404, '404'],
  ])('takes %j as text', (input, expected) => {
    expect(cleanHttpError(input)).toBe(expected);
  });
});
