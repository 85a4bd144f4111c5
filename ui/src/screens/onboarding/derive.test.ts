import { describe, expect, it } from 'vitest';
import { createError, deriveId } from './derive';

describe('project id from the name', () => {
  it.each([
    ['Acme storefront', 'acme-storefront'],
    ['Acme — Storefront!', 'acme-storefront'],
    ['  --Acme__Shop--  ', 'acme-shop'],
    ['Default', 'default'],
    ['!!!', 'project'],
    ['', 'project'],
    ['Ünïcode Café 2', 'n-code-caf-2'],
    ['shop.acme.io', 'shop-acme-io'],
    ['a'.repeat(70), 'a'.repeat(63)],
    // The cut at 63 lands on a dash, which goes too.
    [`${'a'.repeat(62)} b`, 'a'.repeat(62)],
  ])('%j → %j', (name, id) => {
    expect(deriveId(name)).toBe(id);
  });
});

describe('refusing a name before asking the core', () => {
  it('refuses the reserved id with its own sentence', () => {
    expect(createError('default', [])).toBe(
      `"default" is reserved for this computer's own credentials. Pick another name.`,
    );
  });

  it('refuses an id in use, and accepts a new one', () => {
    expect(createError('acme', ['beta', 'acme'])).toBe('A project called acme already exists');
    expect(createError('acme-eu', ['beta', 'acme'])).toBeUndefined();
  });
});
