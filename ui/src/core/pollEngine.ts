import type { GenericSchema } from 'valibot';
import { errorText } from './errors';
import { localConnection } from './connection';
import { coreRequest } from './request';
import { withProject } from './scope';
import type { CoreConnection, ProjectScope } from './types';

export interface PollState<T> {
  data: T | undefined;
  error: string | undefined;
  loading: boolean;
}

type Waiter = () => void;

/** Reads one answer of `path` (project already added) from `core`, failing with a CoreError. */
export type PollLoader<T> = (path: string, core: CoreConnection) => Promise<T>;

/** How answers are read: a schema parses them here; a loader may read them elsewhere. */
export type PollReader<T> = GenericSchema<unknown, T> | PollLoader<T>;

/**
 * Where a source's requests go: the project's records on the scope's core (`project`, with the
 * project parameter), that core's own records (`core`, one per core, without it), or the local
 * core's (`local`, whatever project is selected).
 */
export type PollTarget = 'project' | 'core' | 'local';

/**
 * A polling data source without the view layer. Answers of an earlier generation (another path,
 * scope or interval) are dropped; at most one request runs at a time. A timer tick that finds a
 * request running is skipped, but a reload is not: it runs right after the running request, so
 * a screen that changed something always gets an answer asked for after its change.
 */
export class PollEngine<T> {
  private generation = 0;
  private inFlight = false;
  /** Reloads waiting for the running request to end. */
  private running: Waiter[] = [];
  /** Reloads asked for while a request ran; null when none is queued. */
  private queued: Waiter[] | null = null;
  private timer: ReturnType<typeof setInterval> | undefined;
  private path: string | null = null;
  private scope: ProjectScope | undefined;
  private target: PollTarget = 'project';
  state: PollState<T> = { data: undefined, error: undefined, loading: true };

  constructor(
    private readonly reader: PollReader<T>,
    private readonly onChange: (state: PollState<T>) => void,
  ) {}

  start(
    path: string | null,
    scope: ProjectScope | undefined,
    intervalMs: number,
    target: PollTarget = 'project',
  ): void {
    this.stop();
    this.generation += 1;
    this.inFlight = false;
    this.path = path;
    this.scope = scope;
    this.target = target;
    this.set({ data: undefined, error: undefined, loading: true });
    this.request([]);
    if (intervalMs > 0) this.timer = setInterval(() => this.tick(), intervalMs);
  }

  stop(): void {
    if (this.timer !== undefined) clearInterval(this.timer);
    this.timer = undefined;
    // Ends the generation, so an answer still on its way changes nothing.
    this.generation += 1;
    this.inFlight = false;
    this.release();
  }

  /**
   * Requests again now, or right after the running request. Resolves once an answer (or a
   * failure) asked for after this call has arrived, or when the source restarts or stops.
   */
  readonly reload = (): Promise<void> =>
    new Promise<void>((resolve) => {
      if (this.inFlight) {
        (this.queued ??= []).push(resolve);
        return;
      }
      this.request([resolve]);
    });

  private tick(): void {
    if (!this.inFlight) this.request([]);
  }

  private request(waiters: Waiter[]): void {
    const { path, scope, target } = this;
    if (!path || !scope) {
      for (const w of waiters) w();
      return;
    }
    const gen = this.generation;
    this.inFlight = true;
    this.running = waiters;
    const { reader } = this;
    const read = (p: string, core?: CoreConnection): Promise<T> =>
      typeof reader !== 'function'
        ? coreRequest(p, reader, core && { core })
        : core
          ? reader(p, core)
          : localConnection().then((local) => reader(p, local));
    const sent =
      target === 'project'
        ? read(withProject(path, scope.projectParam), scope.core)
        : target === 'core'
          ? read(path, scope.core)
          : read(path);
    sent.then(
      (data) => this.settle(gen, { data, error: undefined, loading: false }),
      (err: unknown) =>
        this.settle(gen, { data: this.state.data, error: errorText(err), loading: false }),
    );
  }

  private settle(gen: number, next: PollState<T>): void {
    if (gen !== this.generation) return;
    this.inFlight = false;
    this.set(next);
    const done = this.running;
    this.running = [];
    const queued = this.queued;
    this.queued = null;
    for (const w of done) w();
    if (queued) this.request(queued);
  }

  /** Nothing more will answer the waiting reloads of this generation. */
  private release(): void {
    const waiting = [...this.running, ...(this.queued ?? [])];
    this.running = [];
    this.queued = null;
    for (const w of waiting) w();
  }

  private set(state: PollState<T>): void {
    this.state = state;
    this.onChange(state);
  }
}
