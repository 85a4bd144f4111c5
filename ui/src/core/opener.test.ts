import { afterEach, describe, expect, it, vi } from 'vitest';
import { openExternal } from './opener';

afterEach(() => {
  delete window.__TOVRA__;
  vi.restoreAllMocks();
});

const cases: Array<[string, boolean]> = [
  ['https://github.com/acme/shop/actions/runs/1', true],
  ['http://127.0.0.1:9000/docs', true],
  ['HTTPS://EXAMPLE.COM/', true],
  ['mailto:ops@example.com', true],
  ['tel:+15551234567', true],
  ['javascript:alert(1)', false],
  [' javascript:alert(1)', false],
  ['JaVaScRiPt:alert(1)', false],
  ['data:text/html,<script>alert(1)</script>', false],
  ['file:///etc/passwd', false],
  ['vbscript:msgbox', false],
  ['ms-settings:privacy', false],
  ['smb://host/share', false],
  ['tovra://localhost/index.html', false],
  ['/relative/path', false],
  ['', false],
];

describe('openExternal', () => {
  it.each(cases)('%j in the shell: passed on %s', (url, opens) => {
    const invoke = vi.fn(async () => null);
    window.__TOVRA__ = { invoke };
    expect(openExternal(url)).toBe(opens);
    if (opens) expect(invoke).toHaveBeenCalledWith('plugin:opener|open_url', { url });
    else expect(invoke).not.toHaveBeenCalled();
  });

  it.each(cases)('%j in a browser view: opened %s', (url, opens) => {
    const open = vi.spyOn(window, 'open').mockReturnValue(null);
    expect(openExternal(url)).toBe(opens);
    if (opens) expect(open).toHaveBeenCalledWith(url, '_blank', 'noopener');
    else expect(open).not.toHaveBeenCalled();
  });
});
