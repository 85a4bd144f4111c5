import { describe, expect, it } from 'vitest';
import { NOTIFICATION_KEY_MAX, NoteKeys, fitNote } from './fit';

describe('NoteKeys', () => {
  it('keeps a key that fits, in characters rather than units', () => {
    const keys = new NoteKeys();
    for (const key of [
      'acme/INC-1',
      'a'.repeat(NOTIFICATION_KEY_MAX),
      '😀'.repeat(NOTIFICATION_KEY_MAX),
    ]) {
      expect(keys.fit(key)).toBe(key);
    }
  });

  it('gives a long key one short stand-in for the run, and resolves it back', () => {
    const keys = new NoteKeys();
    const long = `acme/${'x'.repeat(NOTIFICATION_KEY_MAX)}`;
    const other = `globex/${'x'.repeat(NOTIFICATION_KEY_MAX)}`;
    const short = keys.fit(long);
    expect(short.length).toBeLessThan(20);
    expect(short).not.toContain('/'); // never mistaken for a "<project>/<incident>" target
    expect(keys.fit(long)).toBe(short); // a repeat replaces the same notification
    expect(keys.fit(other)).not.toBe(short);
    expect(keys.resolve(short)).toBe(long);
    expect(keys.resolve('acme/INC-1')).toBe('acme/INC-1');
  });

  it('fits a whole note at once', () => {
    const keys = new NoteKeys();
    const note = fitNote({ id: 'i', title: 't'.repeat(400), body: 'b', target: 'acme/i' }, keys);
    expect(note).toEqual({ id: 'i', title: `${'t'.repeat(299)}…`, body: 'b', target: 'acme/i' });
  });
});
