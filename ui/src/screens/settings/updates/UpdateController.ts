import { errorText } from '../../../core/errors';
import { callShell } from '../../../core/shell';
import { IgnoredAnswer } from '../../../core/schema';
import { UpdateInfo, UpdateProgress } from '../schema';
import {
  installingElsewhere,
  onInstallEvent,
  releaseInstall,
  takeInstall,
  type InstallEvent,
} from './installLock';
import {
  checked,
  checking,
  failed,
  IDLE,
  installing,
  progressed,
  PROGRESS_POLL_MS,
  type UpdateState,
} from './updateState';

/** The shell's three update commands, as the controller calls them. */
export interface UpdateCommands {
  check(): Promise<UpdateInfo>;
  progress(): Promise<UpdateProgress>;
  /** Does not come back when the installation succeeds: the shell exits or restarts. */
  install(): Promise<unknown>;
}

export const shellUpdateCommands: UpdateCommands = {
  check: () => callShell('update_check', UpdateInfo),
  progress: () => callShell('update_progress', UpdateProgress),
  install: () => callShell('update_install', IgnoredAnswer),
};

/**
 * One place's update state and the work that moves it, without the view layer. It owns its
 * timers (the delayed first check, the progress poll) and, once disposed, drops every answer
 * still on its way.
 */
export class UpdateController {
  state: UpdateState = IDLE;
  private disposed = false;
  private delayed: ReturnType<typeof setTimeout> | undefined;
  private poll: ReturnType<typeof setInterval> | undefined;
  private progressInFlight = false;
  private readonly unsubscribe: () => void;

  constructor(
    private readonly commands: UpdateCommands,
    private readonly onChange: (state: UpdateState) => void,
    private readonly progressMs = PROGRESS_POLL_MS,
  ) {
    if (installingElsewhere(this)) this.state = { ...IDLE, elsewhere: true };
    this.unsubscribe = onInstallEvent((event) => this.otherInstall(event));
  }

  /** Checks once after `ms`, unless disposed first. */
  checkAfter(ms: number): void {
    if (this.delayed !== undefined) clearTimeout(this.delayed);
    this.delayed = setTimeout(() => {
      this.delayed = undefined;
      void this.check();
    }, ms);
  }

  readonly check = async (): Promise<void> => {
    if (this.busy()) return;
    this.set(checking(this.state));
    try {
      const info = await this.commands.check();
      if (!this.disposed) this.set(checked(this.state, info));
    } catch (err) {
      if (!this.disposed) this.set(failed(this.state, errorText(err)));
    }
  };

  readonly install = async (): Promise<void> => {
    // One installation for the whole page, whichever place starts it.
    if (this.busy() || !takeInstall(this)) return;
    this.set(installing(this.state));
    this.poll = setInterval(() => this.pollProgress(), this.progressMs);
    try {
      await this.commands.install();
    } catch (err) {
      this.stopPolling();
      const text = errorText(err);
      // Released even when this place has gone meanwhile: the shell's installation has ended.
      releaseInstall(this, text);
      if (!this.disposed) this.set(failed(this.state, text));
      return;
    }
    // The shell is on its way out; the page stays as it is until it goes, and no other place
    // offers to install meanwhile.
    this.stopPolling();
  };

  dispose(): void {
    this.disposed = true;
    this.unsubscribe();
    if (this.delayed !== undefined) clearTimeout(this.delayed);
    this.delayed = undefined;
    this.stopPolling();
  }

  private busy(): boolean {
    return this.disposed || this.state.phase === 'checking' || this.state.phase === 'installing';
  }

  /** Another place's installation: offer nothing while it runs; its failure replaces a stale one. */
  private otherInstall(event: InstallEvent): void {
    if (event.owner === this || this.disposed) return;
    if (event.kind === 'started') {
      this.set({ ...this.state, elsewhere: true });
    } else {
      const stale = this.state.error !== undefined;
      this.set({ ...this.state, elsewhere: false, error: stale ? event.error : this.state.error });
    }
  }

  private pollProgress(): void {
    // One question at a time; an answer that comes after the installation returned is dropped.
    if (this.progressInFlight) return;
    this.progressInFlight = true;
    this.commands.progress().then(
      (progress) => {
        this.progressInFlight = false;
        if (this.poll !== undefined) this.set(progressed(this.state, progress));
      },
      () => {
        // A missed progress answer only leaves the line as it was.
        this.progressInFlight = false;
      },
    );
  }

  private stopPolling(): void {
    if (this.poll !== undefined) clearInterval(this.poll);
    this.poll = undefined;
  }

  private set(state: UpdateState): void {
    this.state = state;
    if (!this.disposed) this.onChange(state);
  }
}
