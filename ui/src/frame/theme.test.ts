import { afterEach, describe, expect, it } from 'vitest';
import { themeColour } from './theme';

describe('themeColour', () => {
  afterEach(() => {
    document.head.querySelectorAll('style').forEach((s) => s.remove());
    document.documentElement.removeAttribute('style');
  });

  it('reads the palette from the style sheet, with or without the leading dashes', () => {
    const sheet = document.createElement('style');
    sheet.textContent = ':root { --crt: #ef7373; --okt: #3dbb3d; }';
    document.head.append(sheet);
    expect(themeColour('--crt')).toBe('#ef7373');
    expect(themeColour('okt')).toBe('#3dbb3d');
  });

  it('answers "" for a name no style sheet defines, and reads it once one does', () => {
    expect(themeColour('--late')).toBe('');
    document.documentElement.style.setProperty('--late', '#123456');
    expect(themeColour('--late')).toBe('#123456');
  });
});
