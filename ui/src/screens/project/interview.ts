import { errorText } from '../../core/errors';

export type InterviewPhase = 'idle' | 'waiting' | 'writing' | 'asking' | 'saving' | 'abstained';

export interface ScopeOption {
  label: string;
  /** Names of the system components the option refers to. */
  entities: string[];
}

export interface ScopeQuestion {
  id: string;
  /** `single`: exactly one option; `text`: a free answer; anything else: any number of options. */
  kind: string;
  text: string;
  why: string;
  options: ScopeOption[];
}

export interface Answer {
  /** Chosen option labels, in the order chosen. */
  options: string[];
  text: string;
}

export const ANSWER_MAX = 500;
/** The code scan is waited for at most this many answers, 4 seconds apart (240 s). */
export const SCAN_WAIT_STEPS = 60;
export const SCAN_WAIT_MS = 4000;

export const EMPTY_ANSWER: Answer = { options: [], text: '' };

/** What the interview needs from the core that keeps the project's scope. */
export interface InterviewApi {
  /** The code map's repositories; only whether one is still `scanning` matters. */
  codemap(): Promise<{ repos: ReadonlyArray<{ status: string }> }>;
  questions(): Promise<{ status: string; reason?: string; questions?: ScopeQuestion[] }>;
  saveAnswers(answers: Record<string, Answer>): Promise<unknown>;
}

export interface InterviewState {
  phase: InterviewPhase;
  reason?: string;
  error?: string;
  questions: ScopeQuestion[];
  index: number;
  answers: ReadonlyMap<string, Answer>;
}

export const INITIAL_STATE: InterviewState = {
  phase: 'idle',
  questions: [],
  index: 0,
  answers: new Map(),
};

/**
 * A `single` question keeps exactly the chosen option (choosing it again keeps it); any other
 * kind removes a chosen option, else appends it.
 */
export function toggleOption(answer: Answer, kind: string, label: string): Answer {
  if (kind === 'single') return { ...answer, options: [label] };
  const chosen = answer.options.includes(label);
  return {
    ...answer,
    options: chosen ? answer.options.filter((o) => o !== label) : [...answer.options, label],
  };
}

/** The answers worth sending: at least one option or non-blank text. Keys are own properties. */
export function answersToSend(answers: ReadonlyMap<string, Answer>): Record<string, Answer> {
  return Object.fromEntries(
    [...answers].filter(([, a]) => a.options.length > 0 || a.text.trim() !== ''),
  );
}

/** The components an option names: the first two, then " +<k>" for the rest. */
export function entitiesLine(entities: readonly string[]): string {
  const shown = entities.slice(0, 2).join(', ');
  const more = entities.length - 2;
  return more > 0 ? `${shown} +${more}` : shown;
}

export function isScanning(codemap: { repos: ReadonlyArray<{ status: string }> }): boolean {
  return codemap.repos.some((r) => r.status === 'scanning');
}

const realSleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

export interface EngineOptions {
  api: InterviewApi;
  /** Runs after a successful save; the engine stays in `saving`. */
  afterSave(): void;
  onChange(state: InterviewState): void;
  sleep?: (ms: number) => Promise<void>;
}

/**
 * The scope interview: waits for the code scan, asks the core for questions, keeps the answers
 * and sends them. A generate that is replaced by a newer one (or outlives its view) changes
 * nothing when it finishes.
 */
export class InterviewEngine {
  state: InterviewState = INITIAL_STATE;
  private generation = 0;
  private disposed = false;
  private readonly opts: EngineOptions;

  constructor(opts: EngineOptions) {
    this.opts = opts;
  }

  private set(patch: Partial<InterviewState>): void {
    if (this.disposed) return;
    this.state = { ...this.state, ...patch };
    this.opts.onChange(this.state);
  }

  /** The view is gone: late answers must not reach it. */
  dispose(): void {
    this.disposed = true;
  }

  /** The view is (back) on screen. */
  attach(): void {
    this.disposed = false;
  }

  get question(): ScopeQuestion | undefined {
    return this.state.questions[this.state.index];
  }

  get answer(): Answer {
    const q = this.question;
    return (q && this.state.answers.get(q.id)) ?? EMPTY_ANSWER;
  }

  get isLast(): boolean {
    return this.state.index >= this.state.questions.length - 1;
  }

  async generate(): Promise<void> {
    const run = ++this.generation;
    const sleep = this.opts.sleep ?? realSleep;
    this.set({ phase: 'waiting', error: undefined, reason: undefined });
    try {
      for (let step = 0; step < SCAN_WAIT_STEPS; step++) {
        const map = await this.opts.api.codemap();
        if (run !== this.generation) return;
        if (!isScanning(map)) break;
        // After the last answer that still shows a scan, and its pause, ask anyway.
        await sleep(SCAN_WAIT_MS);
        if (run !== this.generation) return;
      }
      this.set({ phase: 'writing' });
      const answer = await this.opts.api.questions();
      if (run !== this.generation) return;
      if (answer.status !== 'ready') {
        this.set({ phase: 'abstained', reason: answer.reason || undefined });
        return;
      }
      this.set({
        phase: 'asking',
        questions: answer.questions ?? [],
        index: 0,
        answers: new Map(),
      });
    } catch (err) {
      if (run !== this.generation) return;
      this.set({ phase: 'abstained', error: errorText(err) });
    }
  }

  private setAnswer(change: (a: Answer, q: ScopeQuestion) => Answer): void {
    const q = this.question;
    if (!q || this.state.phase !== 'asking') return;
    const answers = new Map(this.state.answers);
    answers.set(q.id, change(this.answer, q));
    this.set({ answers });
  }

  toggle(label: string): void {
    this.setAnswer((a, q) => toggleOption(a, q.kind, label));
  }

  setText(text: string): void {
    this.setAnswer((a) => ({ ...a, text: text.slice(0, ANSWER_MAX) }));
  }

  next(): void {
    if (this.state.phase !== 'asking' || this.isLast) return;
    this.set({ index: this.state.index + 1 });
  }

  async save(): Promise<void> {
    if (this.state.phase !== 'asking') return;
    this.set({ phase: 'saving', error: undefined });
    const toSend = answersToSend(this.state.answers);
    if (Object.keys(toSend).length > 0) {
      try {
        await this.opts.api.saveAnswers(toSend);
      } catch (err) {
        this.set({ phase: 'asking', error: errorText(err) });
        return;
      }
    }
    // Saved even if the view was closed meanwhile: the caller still learns of it.
    this.opts.afterSave();
  }
}
