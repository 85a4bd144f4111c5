import { withoutRepeats } from '../project/multiValue';

/** The two code hosts, in the order their tiles are shown. */
export const CODE_HOSTS: ReadonlyArray<{ id: string; name: string; text: string }> = [
  { id: 'github', name: 'GitHub', text: 'Repositories, CI runs and pull requests' },
  { id: 'gitlab', name: 'GitLab', text: 'Projects, pipelines and merge requests' },
];

/** Answer of the check-repo request. */
export interface RepoCheckResult {
  ok: boolean;
  /** The canonical owner/repo form, when it differs from what was typed. */
  repo?: string;
  reason?: string;
}

export type RepoCheck = { state: 'pending' } | ({ state: 'done' } & RepoCheckResult);

/** Checks against one host, keyed by the repository as it stands in the list. */
export type RepoChecks = ReadonlyMap<string, RepoCheck>;

export const CHECK_FAILED: RepoCheckResult = {
  ok: false,
  reason: 'Could not check this repository right now.',
};

/** Listed repositories never yet checked against the host. */
export function reposToCheck(list: readonly string[], checks: RepoChecks): string[] {
  return list.filter((r) => !checks.has(r));
}

export function markPending(checks: RepoChecks, repos: readonly string[]): Map<string, RepoCheck> {
  const next = new Map(checks);
  for (const r of repos) next.set(r, { state: 'pending' });
  return next;
}

/**
 * Takes in the host's answer for a typed repository. A canonical form that differs replaces the
 * typed one in the list (a repeat merged away) and holds the result, so it is not checked again;
 * the typed form is forgotten, so typing it again checks and replaces it again.
 */
export function applyCheck(
  list: readonly string[],
  checks: RepoChecks,
  typed: string,
  result: RepoCheckResult,
): { list: string[]; checks: Map<string, RepoCheck> } {
  const next = new Map(checks);
  const canonical = result.repo && result.repo !== typed ? result.repo : typed;
  next.delete(typed);
  next.set(canonical, { state: 'done', ...result });
  const replaced = canonical === typed ? [...list] : list.map((r) => (r === typed ? canonical : r));
  return { list: withoutRepeats(replaced), checks: next };
}

/** Listed repositories whose finished check failed, with the host's reason. */
export function failedChecks(
  list: readonly string[],
  checks: RepoChecks,
): Array<{ repo: string; reason: string }> {
  const out: Array<{ repo: string; reason: string }> = [];
  for (const repo of list) {
    const c = checks.get(repo);
    if (c?.state === 'done' && !c.ok) out.push({ repo, reason: c.reason ?? '' });
  }
  return out;
}

/** An entry of the host's repository list. */
export interface RepoEntry {
  id: string;
  name?: string;
  state: string;
  description?: string;
}

export const PICKER_LIMIT = 200;

/** Entries whose id contains the search text, ignoring case; at most the first 200. */
export function searchRepos(entries: readonly RepoEntry[], search: string): RepoEntry[] {
  const needle = search.toLowerCase();
  const out: RepoEntry[] = [];
  for (const e of entries) {
    if (!e.id.toLowerCase().includes(needle)) continue;
    out.push(e);
    if (out.length === PICKER_LIMIT) break;
  }
  return out;
}

/** In or out of the list; a new one goes at the end. */
export function toggleRepo(list: readonly string[], id: string): string[] {
  return list.includes(id) ? list.filter((r) => r !== id) : [...list, id];
}

export function repoNote(n: number): string {
  if (n === 0) return 'No code yet';
  return n === 1 ? '1 repository' : `${n} repositories`;
}

export function codeButton(n: number): string {
  return n > 0 ? `Continue with ${n}` : 'Skip for now';
}

/** The picker's one line when it has nothing to list. */
export function emptyPickerLine(
  error: string | undefined,
  answerError: string | undefined,
): string {
  return (
    error || answerError || 'No repositories were listed for this token. Type them above instead.'
  );
}
