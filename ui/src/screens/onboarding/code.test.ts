import { describe, expect, it } from 'vitest';
import {
  applyCheck,
  CHECK_FAILED,
  codeButton,
  emptyPickerLine,
  failedChecks,
  markPending,
  repoNote,
  reposToCheck,
  searchRepos,
  toggleRepo,
  type RepoCheck,
  type RepoEntry,
} from './code';

describe('checking typed repositories against the host', () => {
  it('replaces a typed form by the canonical one, merges the repeat, and never checks it twice', () => {
    let list = ['acme/shop', 'ACME/Storefront', 'acme/storefront'];
    let checks: ReadonlyMap<string, RepoCheck> = new Map();
    const first = reposToCheck(list, checks);
    expect(first).toEqual(list);
    checks = markPending(checks, first);
    expect(reposToCheck(list, checks)).toEqual([]);

    ({ list, checks } = applyCheck(list, checks, 'ACME/Storefront', {
      ok: true,
      repo: 'acme/storefront',
    }));
    expect(list).toEqual(['acme/shop', 'acme/storefront']);
    expect(checks.get('acme/storefront')).toEqual({
      state: 'done',
      ok: true,
      repo: 'acme/storefront',
    });
    expect(checks.has('ACME/Storefront')).toBe(false);

    // The pending check of the same canonical form answers later: no change, no new check.
    ({ list, checks } = applyCheck(list, checks, 'acme/storefront', { ok: true }));
    expect(list).toEqual(['acme/shop', 'acme/storefront']);
    expect(reposToCheck(list, checks)).toEqual([]);
  });

  it('typing the replaced form again checks it again', () => {
    const { checks } = applyCheck(['Acme/X'], new Map(), 'Acme/X', { ok: true, repo: 'acme/x' });
    expect(reposToCheck(['acme/x', 'Acme/X'], checks)).toEqual(['Acme/X']);
  });

  it('does not bring back a repository removed while its check ran', () => {
    const { list } = applyCheck(['acme/a'], markPending(new Map(), ['Acme/B']), 'Acme/B', {
      ok: true,
      repo: 'acme/b',
    });
    expect(list).toEqual(['acme/a']);
  });

  it('lists failed checks of listed repositories only, with their reasons', () => {
    let checks: ReadonlyMap<string, RepoCheck> = markPending(new Map(), [
      'a/a',
      'b/b',
      'c/c',
      'd/d',
    ]);
    checks = applyCheck([], checks, 'a/a', { ok: false, reason: 'a/a is archived' }).checks;
    checks = applyCheck([], checks, 'b/b', CHECK_FAILED).checks;
    checks = applyCheck([], checks, 'd/d', { ok: false, reason: 'gone' }).checks;
    expect(failedChecks(['a/a', 'b/b', 'c/c'], checks)).toEqual([
      { repo: 'a/a', reason: 'a/a is archived' },
      { repo: 'b/b', reason: 'Could not check this repository right now.' },
    ]);
  });
});

describe('the repository picker', () => {
  const entries: RepoEntry[] = Array.from({ length: 250 }, (_, i) => ({
    id: `acme/repo-${i}`,
    state: 'public',
  }));

  it.each([
    ['', 200, 'acme/repo-0'],
    ['REPO-1', 111, 'acme/repo-1'],
    ['repo-249', 1, 'acme/repo-249'],
    ['nothing', 0, undefined],
  ])('search %j keeps %i, the first being %j', (search, count, first) => {
    const found = searchRepos(entries, search);
    expect(found).toHaveLength(count);
    expect(found[0]?.id).toBe(first);
  });

  it('toggles a repository out, or in at the end', () => {
    expect(toggleRepo(['a/a', 'b/b'], 'a/a')).toEqual(['b/b']);
    expect(toggleRepo(['b/b'], 'a/a')).toEqual(['b/b', 'a/a']);
  });

  it.each([
    ['boom', 'token lists nothing', 'boom'],
    [undefined, 'token lists nothing', 'token lists nothing'],
    [undefined, undefined, 'No repositories were listed for this token. Type them above instead.'],
  ])('with error %j and answer error %j says %j', (error, answerError, line) => {
    expect(emptyPickerLine(error, answerError)).toBe(line);
  });
});

describe('texts of the code step', () => {
  it.each([
    [0, 'No code yet', 'Skip for now'],
    [1, '1 repository', 'Continue with 1'],
    [4, '4 repositories', 'Continue with 4'],
  ])('%i repositories: note %j, button %j', (n, note, button) => {
    expect(repoNote(n)).toBe(note);
    expect(codeButton(n)).toBe(button);
  });
});
