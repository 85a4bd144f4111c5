import { describe, expect, it } from 'vitest';
import type { UpdateInfo } from '../schema';
import {
  bannerShown,
  checked,
  checking,
  failed,
  IDLE,
  installing,
  panelStatus,
  progressed,
  progressLine,
  type UpdateState,
} from './updateState';

const MIB = 1048576;
const info = (version: string | null, notes: string | null = null): UpdateInfo => ({
  current: '3.1.0-rc3',
  version,
  notes,
  date: null,
});

describe('progress line', () => {
  it.each([
    ['before the first answer', undefined, 'Downloading the update…'],
    ['total not yet known', { downloaded: 5 * MIB, total: 0 }, 'Downloading the update…'],
    [
      'half of 100 MiB',
      { downloaded: 50 * MIB, total: 100 * MIB },
      'Downloading 50 MB of 100 MB (50%)',
    ],
    [
      'sizes rounded to whole MiB',
      { downloaded: 1.6 * MIB, total: 10.4 * MIB },
      'Downloading 2 MB of 10 MB (15%)',
    ],
    [
      '99.6% rounds to 100',
      { downloaded: 996, total: 1000 },
      'Verifying the signature and installing. Tovra will restart.',
    ],
    [
      '99.4% stays under',
      { downloaded: 99.4 * MIB, total: 100 * MIB },
      'Downloading 99 MB of 100 MB (99%)',
    ],
    [
      'complete',
      { downloaded: 100 * MIB, total: 100 * MIB },
      'Verifying the signature and installing. Tovra will restart.',
    ],
    [
      'more than announced is capped',
      { downloaded: 120 * MIB, total: 100 * MIB },
      'Verifying the signature and installing. Tovra will restart.',
    ],
  ])('%s', (_name, progress, line) => {
    expect(progressLine(progress)).toBe(line);
  });
});

describe('update phases', () => {
  it('a check finds a version, an installation runs, fails, and keeps the offer', () => {
    let s: UpdateState = checking(IDLE);
    expect(s.phase).toBe('checking');
    s = checked(s, info('3.2.0', 'Faster.'));
    expect(s).toMatchObject({ phase: 'available', info: { version: '3.2.0' } });
    s = installing(failed(s, 'earlier failure'));
    expect(s).toMatchObject({ phase: 'installing', error: undefined, progress: undefined });
    s = progressed(s, { downloaded: 1, total: 2 });
    s = failed(s, 'The update was not installed: the signature does not match');
    expect(s).toMatchObject({
      phase: 'error',
      error: 'The update was not installed: the signature does not match',
      info: { version: '3.2.0' },
    });
    // A new check clears the failure text.
    expect(checking(s).error).toBeUndefined();
  });

  it.each([
    ['a version', info('3.2.0'), 'available'],
    ['no version', info(null), 'current'],
    ['an empty version', info(''), 'current'],
  ])('a check answering %s is %s', (_name, answer, phase) => {
    expect(checked(checking(IDLE), answer).phase).toBe(phase);
  });
});

describe('banner', () => {
  const at = (phase: UpdateState['phase'], version: string | null = '3.2.0'): UpdateState => ({
    phase,
    info: info(version),
  });

  it.each([
    ['offered', at('available'), false, null, true],
    ['still checking', at('checking'), false, null, false],
    ['up to date', at('current', null), false, null, false],
    [
      'a failed first check has no version',
      { phase: 'error', error: 'x' } as UpdateState,
      false,
      null,
      false,
    ],
    ['installing', at('installing'), false, null, true],
    ['a failed installation', { ...at('error'), error: 'not installed' }, false, null, true],
    ['"Later" in this run', at('available'), true, null, false],
    ['"Later" in this run, even after a failure', at('error'), true, null, false],
    ['postponed in an earlier run', at('available'), false, '3.2.0', false],
    ['another version was postponed', at('available'), false, '3.1.9', true],
    ['postponed, but the installation was asked for', at('installing'), false, '3.2.0', true],
    ['postponed, and that installation failed', at('error'), false, '3.2.0', true],
  ])('%s → %s', (_name, state, later, postponed, shown) => {
    expect(bannerShown(state, later, postponed)).toBe(shown);
  });
});

describe('Updates panel status', () => {
  it.each([
    [IDLE, { text: 'Not checked yet.' }],
    [{ phase: 'checking' } as UpdateState, { text: 'Checking…' }],
    [{ phase: 'current', info: info(null) } as UpdateState, { text: 'Up to date.' }],
    [{ phase: 'available', info: info('3.2.0') } as UpdateState, { version: '3.2.0' }],
    [{ phase: 'installing', info: info('3.2.0') } as UpdateState, { version: '3.2.0' }],
    [
      { phase: 'error', error: 'x' } as UpdateState,
      { text: 'The last check or install did not finish.' },
    ],
  ])('%j', (state, status) => {
    expect(panelStatus(state)).toEqual(status);
  });
});
