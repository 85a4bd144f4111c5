import { describe, expect, it } from 'vitest';
import { projectInitials } from './initials';

describe('project initials', () => {
  it.each<[string | undefined, string]>([
    ['acme storefront eu', 'AS'],
    ['Acme — Storefront!', 'AS'],
    ['Acme & Co', 'AC'],
    ['"Quoted" (name)', 'QN'],
    ['Acme', 'A'],
    ['  beta   shop ', 'BS'],
    ['élan vital', 'ÉV'],
    ['🚀 launch', 'L'],
    ['3M company', '3C'],
    ['شركة النور', 'شا'],
    ['— !!! ?', '··'],
    ['', '··'],
    ['   ', '··'],
    [undefined, '··'],
  ])('%j → %j', (name, badge) => {
    expect(projectInitials(name)).toBe(badge);
  });
});
