import { errorText } from './errors';
import { coreRequest } from './request';
import { withProject } from './scope';
import type { ProjectScope } from './types';

export interface PollState<T> {
  data: T | undefined;
  error: string | undefined;
  loading: boolean;
}

/**
 * A polling data source without the view layer. Answers of an earlier generation (another path,
 * scope or interval) are dropped; at most one request runs at a time, and ticks that find one
 * running are skipped rather than queued.
 */
export class PollEngine<T> {
  private generation = 0;
  private inFlight = false;
  private timer: ReturnType<typeof setInterval> | undefined;
  private path: string | null = null;
  private scope: ProjectScope | undefined;
  state: PollState<T> = { data: undefined, error: undefined, loading: true };

  constructor(private readonly onChange: (state: PollState<T>) => void) {}

  start(path: string | null, scope: ProjectScope | undefined, intervalMs: number): void {
    this.stop();
    this.generation += 1;
    this.inFlight = false;
    this.path = path;
    this.scope = scope;
    this.set({ data: undefined, error: undefined, loading: true });
    this.request();
    if (intervalMs > 0) this.timer = setInterval(() => this.request(), intervalMs);
  }

  stop(): void {
    if (this.timer !== undefined) clearInterval(this.timer);
    this.timer = undefined;
    // Ends the generation, so an answer still on its way changes nothing.
    this.generation += 1;
  }

  readonly reload = (): void => {
    this.request();
  };

  private request(): void {
    const { path, scope } = this;
    if (!path || !scope || this.inFlight) return;
    const gen = this.generation;
    this.inFlight = true;
    coreRequest<T>(withProject(path, scope.projectParam), { core: scope.core }).then(
      (data) => this.settle(gen, { data, error: undefined, loading: false }),
      (err: unknown) =>
        this.settle(gen, { data: this.state.data, error: errorText(err), loading: false }),
    );
  }

  private settle(gen: number, next: PollState<T>): void {
    if (gen !== this.generation) return;
    this.inFlight = false;
    this.set(next);
  }

  private set(state: PollState<T>): void {
    this.state = state;
    this.onChange(state);
  }
}
