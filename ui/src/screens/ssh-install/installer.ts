import { errorText } from '../../core/errors';
import type { DoctorRead, HostKey, InstallEvent, Inspection } from './schema';
import { canCheck, EMPTY_FORM, serverOf, sshTarget, type SshForm, type SshTarget } from './target';

/** The local core's SSH requests, answers already parsed. */
export interface InstallerApi {
  hostKey(target: SshTarget): Promise<HostKey>;
  inspect(body: SshTarget & { fingerprint: string }): Promise<Inspection>;
  /** Resolves when the stream ends; each parsed message goes to `onEvent`. */
  install(
    body: InstallBody,
    onEvent: (event: InstallEvent) => void,
    signal: AbortSignal,
  ): Promise<void>;
  doctor(body: DoctorBody): Promise<DoctorRead>;
}

export interface InstallBody extends SshTarget {
  fingerprint: string;
  strategy: string;
  project_id: string;
  name: string;
}

export interface DoctorBody {
  facts: object;
  strategy: string;
  options: string[];
  step: string;
  output: string;
}

export interface StepLine {
  step: string;
  status: string;
  detail: string;
}

export interface Failure {
  message: string;
  step?: string;
  output?: string;
}

/** Where the read of a failed install stands. */
export type Reading =
  | { kind: 'none' }
  | { kind: 'pending' }
  | { kind: 'read'; read: DoctorRead }
  | { kind: 'failed'; message: string };

export interface InstallerState {
  form: SshForm;
  hostKey?: HostKey;
  confirmed: boolean;
  inspection?: Inspection;
  strategy?: string;
  steps: StepLine[];
  failure?: Failure;
  reading: Reading;
  warnings: string[];
  error?: string;
  busy: boolean;
  /** An install stream is open (it can be cancelled). */
  installing: boolean;
  /** The node of the last finished install. */
  node?: string;
  /** The server the host key was read from (see `serverOf`); the key holds only for it. */
  keyFor?: string;
  /** The last install was cancelled before it finished, and the core undid it. */
  cancelled: boolean;
}

export const INITIAL_STATE: InstallerState = {
  form: EMPTY_FORM,
  confirmed: false,
  steps: [],
  reading: { kind: 'none' },
  warnings: [],
  busy: false,
  installing: false,
  cancelled: false,
};

/** Everything below the form: what a new server, or a new start, throws away. */
const BELOW_FORM: Partial<InstallerState> = {
  hostKey: undefined,
  keyFor: undefined,
  confirmed: false,
  inspection: undefined,
  strategy: undefined,
  steps: [],
  failure: undefined,
  reading: { kind: 'none' },
  warnings: [],
  error: undefined,
  node: undefined,
  cancelled: false,
};

/** The secrets are not kept past an install, however it ended. */
const forget = (form: SshForm): SshForm => ({ ...form, password: '', passphrase: '' });

/** A step still running when the install was cancelled will not finish. */
function stopRunning(line: StepLine): StepLine {
  return line.status === 'running' ? { ...line, status: 'cancelled' } : line;
}

/** Replaces the line of the same step in place, or appends it: lines keep their first arrival order. */
export function mergeStep(steps: readonly StepLine[], line: StepLine): StepLine[] {
  const i = steps.findIndex((s) => s.step === line.step);
  if (i < 0) return [...steps, line];
  const next = [...steps];
  next[i] = line;
  return next;
}

/**
 * The SSH installer without its view: the form, the two probes, the install stream and the read
 * of a failure. One action runs at a time (the busy flag); every request builds its target fresh
 * from the form. Answers that belong to an earlier run (a "Check server" or retry started since)
 * are dropped by the generation counter.
 */
export class Installer {
  private state: InstallerState = INITIAL_STATE;
  private readonly listeners = new Set<() => void>();
  private generation = 0;
  private abort: AbortController | undefined;

  constructor(
    private readonly api: InstallerApi,
    private readonly projectId: string,
    /** Receives the new node's id when an install finishes well. */
    private readonly onNode: (nodeId: string) => void,
  ) {}

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  readonly snapshot = (): InstallerState => this.state;

  private set(patch: Partial<InstallerState>): void {
    this.state = { ...this.state, ...patch };
    for (const l of this.listeners) l();
  }

  /**
   * A change of the server (host, port, jump host) or of the sign-in method makes the key shown,
   * its confirmation and all that followed belong to another target: they go, and answers still
   * on their way for the old one are dropped. While an install runs the server cannot change.
   */
  edit(patch: Partial<SshForm>): void {
    const form = { ...this.state.form, ...patch };
    if (serverOf(form) === serverOf(this.state.form)) {
      this.set({ form });
      return;
    }
    if (this.state.installing) return;
    this.generation++;
    this.set({ ...BELOW_FORM, form, busy: false });
  }

  confirm(confirmed: boolean): void {
    this.set({ confirmed });
  }

  choose(strategy: string): void {
    this.set({ strategy });
  }

  /** "Check server": starts over from the host key, whatever came before. */
  async check(): Promise<void> {
    const { form, busy } = this.state;
    if (!canCheck(form, busy)) return;
    const gen = ++this.generation;
    this.set({ ...BELOW_FORM, busy: true });
    try {
      const hostKey = await this.api.hostKey(sshTarget(form));
      if (gen === this.generation) this.set({ hostKey, keyFor: serverOf(form) });
    } catch (err) {
      if (gen === this.generation) this.set({ error: errorText(err) });
    } finally {
      if (gen === this.generation) this.set({ busy: false });
    }
  }

  /** "Sign in and inspect": the first request that lets the core use the secrets. */
  async inspect(): Promise<void> {
    const { form, busy, hostKey, confirmed, keyFor } = this.state;
    if (busy || !hostKey || !confirmed || keyFor !== serverOf(form)) return;
    const gen = ++this.generation;
    this.set({ busy: true, error: undefined });
    try {
      const inspection = await this.api.inspect({
        ...sshTarget(form),
        fingerprint: hostKey.fingerprint,
      });
      if (gen === this.generation) {
        this.set({ inspection, strategy: inspection.plan?.strategy || undefined });
      }
    } catch (err) {
      if (gen === this.generation) this.set({ error: errorText(err) });
    } finally {
      if (gen === this.generation) this.set({ busy: false });
    }
  }

  /** Installs with `strategy` (a remedy's) or the chosen one; every run starts a new step list. */
  async install(strategy = this.state.strategy): Promise<void> {
    const { form, busy, hostKey, confirmed, keyFor, inspection } = this.state;
    if (busy || !strategy || !hostKey || !confirmed || keyFor !== serverOf(form)) return;
    const gen = ++this.generation;
    const abort = new AbortController();
    this.abort = abort;
    this.set({
      strategy,
      busy: true,
      installing: true,
      error: undefined,
      steps: [],
      failure: undefined,
      reading: { kind: 'none' },
      warnings: [],
      node: undefined,
      cancelled: false,
    });
    let ended = false;
    const body: InstallBody = {
      ...sshTarget(form),
      fingerprint: hostKey.fingerprint,
      strategy,
      project_id: this.projectId,
      name: form.host,
    };
    try {
      await this.api.install(
        body,
        (event) => {
          if (event.done) ended = true;
          if (gen === this.generation) this.onEvent(gen, event, strategy, inspection);
        },
        abort.signal,
      );
    } catch (err) {
      // A cancelled install is the user's doing, not an error to show.
      if (gen === this.generation && !abort.signal.aborted) this.set({ error: errorText(err) });
    } finally {
      // Cancelled before its end: the core undoes what the install set up once the stream goes.
      if (gen === this.generation && abort.signal.aborted && !ended) {
        this.set({ cancelled: true, steps: this.state.steps.map(stopRunning) });
      }
      if (this.abort === abort) this.abort = undefined;
      if (gen === this.generation) this.set({ busy: false, installing: false });
    }
  }

  private onEvent(gen: number, event: InstallEvent, strategy: string, inspection?: Inspection) {
    if (!event.done) {
      const line = { step: event.step, status: event.status, detail: event.detail };
      this.set({ steps: mergeStep(this.state.steps, line) });
      return;
    }
    // The password was needed once, to put Tovra's key on the server; it is not kept past that.
    const form = forget(this.state.form);
    if (event.error !== undefined) {
      const failure: Failure = { message: event.error };
      if (event.failed_step) failure.step = event.failed_step;
      if (event.output) failure.output = event.output;
      this.set({ form, failure, reading: { kind: 'pending' } });
      void this.readFailure(gen, failure, strategy, inspection);
      return;
    }
    if (event.node) {
      this.set({ form, warnings: event.warnings, node: event.node.id });
      this.onNode(event.node.id);
      return;
    }
    this.set({ form, error: 'The install ended without naming the new node.' });
  }

  private async readFailure(gen: number, f: Failure, strategy: string, inspection?: Inspection) {
    try {
      const read = await this.api.doctor({
        facts: inspection?.facts ?? {},
        strategy,
        options: inspection?.plan?.options ?? [],
        step: f.step ?? '',
        output: f.output ?? '',
      });
      if (gen === this.generation) this.set({ reading: { kind: 'read', read } });
    } catch (err) {
      if (gen === this.generation)
        this.set({ reading: { kind: 'failed', message: errorText(err) } });
    }
  }

  /** "Cancel and undo": the core undoes what the install had set up when the stream goes. */
  cancel(): void {
    if (!this.abort) return;
    this.abort.abort();
    this.set({ form: forget(this.state.form) });
  }

  /** The installer goes away (another placement, another page): a running install stops. */
  close(): void {
    this.abort?.abort();
  }
}
