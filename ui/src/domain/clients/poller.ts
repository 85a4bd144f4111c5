/**
 * Polls every project's core for the all-clients overview. Each project is asked again at most
 * every `intervalMs` after its last answer, and all projects together never have more than
 * `maxInFlight` requests open, so fifty clients do not become fifty requests at once.
 */
import { errorText } from '../../core/errors';
import type { Project } from '../../core/types';

export const CLIENTS_POLL_MS = 15_000;
export const CLIENTS_MAX_IN_FLIGHT = 4;

export interface ClientState<S> {
  summary?: S;
  /** Why the last poll failed; the last summary, if any, is kept beside it. */
  error?: string;
  /** When the last answer (or failure) came, in milliseconds. */
  checkedAt?: number;
  loading: boolean;
}

/** Runs tasks with at most `max` of them started and not yet settled. */
export class Limiter {
  private active = 0;
  private readonly queue: Array<() => void> = [];
  peak = 0;

  constructor(private readonly max: number) {}

  get inFlight(): number {
    return this.active;
  }

  async run<T>(task: () => Promise<T>, signal?: AbortSignal): Promise<T> {
    if (this.active < this.max) this.active++;
    else {
      // A finishing task hands its slot straight to the first waiter, so no newcomer slips in.
      await new Promise<void>((resolve, reject) => {
        const go = () => {
          signal?.removeEventListener('abort', drop);
          resolve();
        };
        const drop = () => {
          const at = this.queue.indexOf(go);
          if (at >= 0) this.queue.splice(at, 1);
          reject(signal?.reason ?? new Error('aborted'));
        };
        if (signal?.aborted) return drop();
        signal?.addEventListener('abort', drop, { once: true });
        this.queue.push(go);
      });
    }
    this.peak = Math.max(this.peak, this.active);
    try {
      return await task();
    } finally {
      const next = this.queue.shift();
      if (next) next();
      else this.active--;
    }
  }
}

/** One request of a project's poll, sent only when the limiter lets it. */
export type Gate = <T>(task: () => Promise<T>) => Promise<T>;

export interface PollerOptions<S> {
  /** Everything one project's row needs; every request it sends goes through `gate`. */
  fetchOne(project: Project, gate: Gate, signal: AbortSignal): Promise<S>;
  onChange(states: ReadonlyMap<string, ClientState<S>>): void;
  intervalMs?: number;
  maxInFlight?: number;
  now?: () => number;
}

export class ClientsPoller<S> {
  readonly limiter: Limiter;
  private readonly states = new Map<string, ClientState<S>>();
  private readonly loops = new Map<string, { stop(): void }>();
  private readonly interval: number;
  private readonly now: () => number;

  constructor(private readonly opts: PollerOptions<S>) {
    this.limiter = new Limiter(opts.maxInFlight ?? CLIENTS_MAX_IN_FLIGHT);
    this.interval = opts.intervalMs ?? CLIENTS_POLL_MS;
    this.now = opts.now ?? Date.now;
  }

  /** Starts polling projects new to the list and stops those no longer in it. */
  setProjects(projects: readonly Project[]): void {
    const wanted = new Map(projects.map((p) => [p.id, p]));
    for (const [id, loop] of this.loops) {
      if (!wanted.has(id)) {
        loop.stop();
        this.loops.delete(id);
        this.states.delete(id);
      }
    }
    for (const [id, project] of wanted) {
      if (!this.loops.has(id)) this.loops.set(id, this.startLoop(project));
    }
    this.emit();
  }

  stop(): void {
    for (const loop of this.loops.values()) loop.stop();
    this.loops.clear();
  }

  private startLoop(project: Project): { stop(): void } {
    const abort = new AbortController();
    let timer: ReturnType<typeof setTimeout> | undefined;
    const gate: Gate = (task) => this.limiter.run(task, abort.signal);
    this.states.set(project.id, { loading: true });
    const once = async () => {
      try {
        const summary = await this.opts.fetchOne(project, gate, abort.signal);
        if (abort.signal.aborted) return;
        this.states.set(project.id, { summary, checkedAt: this.now(), loading: false });
      } catch (err) {
        if (abort.signal.aborted) return;
        const kept = this.states.get(project.id)?.summary;
        this.states.set(project.id, {
          summary: kept,
          error: errorText(err) || 'The Tovra core is not reachable.',
          checkedAt: this.now(),
          loading: false,
        });
      }
      this.emit();
      // The next poll counts from this answer, so a slow core is never asked twice at once.
      timer = setTimeout(() => void once(), this.interval);
    };
    void once();
    return {
      stop: () => {
        abort.abort();
        if (timer !== undefined) clearTimeout(timer);
      },
    };
  }

  private emit(): void {
    this.opts.onChange(new Map(this.states));
  }
}
