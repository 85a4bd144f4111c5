import { describe, expect, it } from 'vitest';
import { redact, redactText } from './redact';

describe('redactText', () => {
  it.each([
    [
      'live stream address',
      'ws://127.0.0.1:7001/ws/events?token=0123abcd&project_id=acme',
      'ws://127.0.0.1:7001/ws/events?token=[redacted]&project_id=acme',
    ],
    [
      'browser-view fragment',
      'http://127.0.0.1:7001/#tovra-token=aaa&tovra-review=bbb',
      'http://127.0.0.1:7001/#tovra-token=[redacted]&tovra-review=[redacted]',
    ],
    ['ends at "#"', 'x?review=abc#/overview', 'x?review=[redacted]#/overview'],
    ['ends at white space', 'token=abc def', 'token=[redacted] def'],
    ['ends at a single quote', "url 'token=abc'", "url 'token=[redacted]'"],
    ['ignores case', 'TOVRA-TOKEN=abc&Token=d', 'TOVRA-TOKEN=[redacted]&Token=[redacted]'],
    ['an empty value stays', 'token=&x=1', 'token=&x=1'],
    [
      'other names stay',
      'tokens=abc&reviewer=x&api_token_id=1',
      'tokens=abc&reviewer=x&api_token_id=1',
    ],
  ])('%s', (_n, text, expected) => {
    expect(redactText(text)).toBe(expected);
  });
});

describe('redact', () => {
  it('redacts every string of a report, also inside JSON-escaped text', () => {
    const event = {
      message: 'WebSocket failed: ws://127.0.0.1:1/ws/events?token=s3cret&project_id=p',
      request: { url: 'http://127.0.0.1:1/#tovra-review=r3v' },
      breadcrumbs: [{ data: { url: '/x?token=t0k' } }],
      extra: { quoted: 'he said "token=abc" and left' },
    };
    const out = redact(event);
    const text = JSON.stringify(out);
    expect(text).not.toMatch(/s3cret|r3v|t0k|token=abc/);
    expect(out.message).toBe(
      'WebSocket failed: ws://127.0.0.1:1/ws/events?token=[redacted]&project_id=p',
    );
    expect(out.extra.quoted).toBe('he said "token=[redacted]" and left');
  });

  it('a backslash ends a value, so the JSON stays readable', () => {
    expect(redact({ a: 'C:\\token=abc\\more' })).toEqual({ a: 'C:\\token=[redacted]\\more' });
  });

  it('passes nothing through unchanged', () => {
    expect(redact(null)).toBeNull();
  });
});
