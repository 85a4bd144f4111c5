import { timingSafeEqual } from 'node:crypto';

/** Compares secrets in constant time, so a wrong token says nothing about the right one. */
export function sameSecret(given: string, expected: string): boolean {
  const a = Buffer.from(given);
  const b = Buffer.from(expected);
  return a.length === b.length && timingSafeEqual(a, b);
}
