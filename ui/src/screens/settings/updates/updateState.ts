/**
 * The update state one place (the banner, the Updates panel) holds, and the rules that read it.
 * Each place keeps its own: a check in one never redraws the other.
 */
import type { UpdateInfo, UpdateProgress } from '../schema';

export type UpdatePhase = 'idle' | 'checking' | 'current' | 'available' | 'installing' | 'error';

export interface UpdateState {
  phase: UpdatePhase;
  /** The last successful check's answer. */
  info?: UpdateInfo;
  /** Why the last check or installation failed. */
  error?: string;
  /** The last `update_progress` answer of the running installation. */
  progress?: UpdateProgress;
  /** Another place (the banner or the Updates panel) is installing: this one offers nothing. */
  elsewhere?: boolean;
}

export const IDLE: UpdateState = { phase: 'idle' };

export const checking = (s: UpdateState): UpdateState => ({
  ...s,
  phase: 'checking',
  error: undefined,
});

/** A check's answer; an earlier run's unfinished installation shows as the failure text. */
export const checked = (s: UpdateState, info: UpdateInfo): UpdateState => ({
  ...s,
  info,
  phase: offeredVersion(info) ? 'available' : 'current',
  error: info.lastFailure ? info.lastFailure : s.error,
});

/** Whether this copy installs its updates itself: a system package's come through its package manager. */
export const installsItself = (info: UpdateInfo | undefined): boolean =>
  info?.installKind !== 'system';

/** Whether a place may offer "Install and restart" now. */
export const mayInstall = (s: UpdateState): boolean =>
  s.phase === 'available' && !!offeredVersion(s.info) && installsItself(s.info) && !s.elsewhere;

/** The "Installed by" fact of the Updates panel, and what it means for updates. */
export function installedBy(info: UpdateInfo | undefined): string | undefined {
  switch (info?.installKind) {
    case 'system':
      return "Your system's package manager. New versions are shown here but come through it; this app never installs a second copy for you.";
    case 'user':
      return 'The Tovra installer, for you alone. Updates replace it after you confirm.';
    case 'build':
      return 'A build folder (development). An update installs Tovra for you alone and leaves the build folder as it is.';
    default:
      return undefined;
  }
}

export const installing = (s: UpdateState): UpdateState => ({
  ...s,
  phase: 'installing',
  error: undefined,
  progress: undefined,
});

export const progressed = (s: UpdateState, progress: UpdateProgress): UpdateState => ({
  ...s,
  progress,
});

/** A failed check or installation. */
export const failed = (s: UpdateState, error: string): UpdateState => ({
  ...s,
  phase: 'error',
  error,
});

/** The newer version the check found, or nothing. */
export function offeredVersion(info: UpdateInfo | undefined): string | undefined {
  return info?.version ? info.version : undefined;
}

// --- the progress line --------------------------------------------------------------------------

const MIB = 1048576;

/** Whole percent of the download, at most 100; nothing while the total is unknown. */
export function downloadPercent(progress: UpdateProgress | undefined): number | undefined {
  if (!progress || !(progress.total > 0)) return undefined;
  return Math.min(100, Math.round((progress.downloaded / progress.total) * 100));
}

const mebibytes = (bytes: number) => `${Math.round(bytes / MIB)} MB`;

export function progressLine(progress: UpdateProgress | undefined): string {
  const percent = downloadPercent(progress);
  if (percent === undefined || !progress) return 'Downloading the update…';
  if (percent < 100) {
    return `Downloading ${mebibytes(progress.downloaded)} of ${mebibytes(progress.total)} (${percent}%)`;
  }
  return 'Verifying the signature and installing. Tovra will restart.';
}

// --- the banner ---------------------------------------------------------------------------------

export const BANNER_CHECK_DELAY_MS = 8000;
export const PROGRESS_POLL_MS = 400;
export const POSTPONED_KEY = 'tovra.update.later';

const BANNER_PHASES: readonly UpdatePhase[] = ['available', 'installing', 'error'];

/**
 * Whether the banner shows: an offered version, a phase that concerns it, no "Later" in this run,
 * and, while it merely offers, not the version postponed in an earlier run. A failed or running
 * installation shows even for a postponed version: the user asked for it in this run.
 */
export function bannerShown(
  state: UpdateState,
  laterThisRun: boolean,
  postponed: string | null,
): boolean {
  const version = offeredVersion(state.info);
  if (laterThisRun || !version || !BANNER_PHASES.includes(state.phase)) return false;
  // The Updates panel's installation is under way: the banner has nothing to add.
  if (state.elsewhere) return false;
  return !(state.phase === 'available' && postponed === version);
}

/** The version the user postponed with "Later" in an earlier run, if storage has one. */
export function readPostponed(): string | null {
  try {
    return window.localStorage.getItem(POSTPONED_KEY);
  } catch {
    return null;
  }
}

export function writePostponed(version: string): void {
  try {
    window.localStorage.setItem(POSTPONED_KEY, version);
  } catch {
    // Without storage "Later" holds for this run only.
  }
}

// --- the Updates panel --------------------------------------------------------------------------

const STATUS_TEXTS: Readonly<Record<Exclude<UpdatePhase, 'available' | 'installing'>, string>> = {
  idle: 'Not checked yet.',
  checking: 'Checking…',
  current: 'Up to date.',
  error: 'The last check or install did not finish.',
};

/** The status line's text, or the version to announce when one is offered or installing. */
export function panelStatus(state: UpdateState): { text: string } | { version: string } {
  if (state.phase === 'available' || state.phase === 'installing') {
    return { version: offeredVersion(state.info) ?? '' };
  }
  return { text: STATUS_TEXTS[state.phase] };
}
