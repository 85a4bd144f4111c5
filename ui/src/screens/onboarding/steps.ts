export interface StepInfo {
  title: string;
  hint: string;
}

/** The wizard's steps by index; the rail lists 1 to 6, step 0 fills the window on its own. */
export const STEPS: readonly StepInfo[] = [
  { title: 'Welcome', hint: 'Check this machine' },
  { title: 'Project', hint: 'Name and live domains' },
  { title: 'Code', hint: 'Repositories to read' },
  { title: 'Infrastructure', hint: 'Cloud, monitors, CI' },
  { title: 'Watcher', hint: 'Where Tovra runs' },
  { title: 'Map', hint: 'Discover and read the code' },
  { title: 'Scope', hint: 'What matters, what is off limits' },
];

export const LAST_STEP = 6;
/** From the map step on, the watches have started: there is no way back. */
export const MAP_STEP = 5;

/** First run (no project yet): the machine check first; adding a project starts at step 1. */
export function startStep(projectCount: number): number {
  return projectCount === 0 ? 0 : 1;
}

/**
 * Whether the rail (or "Back") may return from `current` to the finished step `target`: only
 * before the map step, only to rail steps, and once a project exists never to the project step
 * (going back there would create a second one).
 */
export function canReturn(target: number, current: number, projectExists: boolean): boolean {
  if (target < 1 || target >= current || current >= MAP_STEP) return false;
  return !projectExists || target > 1;
}

export function railTitle(projectCount: number): string {
  return projectCount === 0 ? 'Set up your first project' : 'Add a project';
}

/** "Cancel setup" is offered once a project exists to fall back on, and before the map step. */
export function canCancel(projectCount: number, current: number): boolean {
  return projectCount > 0 && current < MAP_STEP;
}

/** Progress bar value, 0 to 6. */
export function progressValue(current: number): number {
  return Math.max(0, current - 1);
}

export interface WizardProgress {
  step: number;
  /** Notes of finished steps, shown in the rail instead of their hint. */
  notes: ReadonlyMap<number, string>;
}

/** Moving on from `from`: its note (when it gives one) is kept and the next step comes. */
export function advance(progress: WizardProgress, from: number, note?: string): WizardProgress {
  const notes = new Map(progress.notes);
  if (note !== undefined) notes.set(from, note);
  return { step: from + 1, notes };
}

export function isDone(progress: WizardProgress, index: number): boolean {
  return index < progress.step || progress.notes.has(index);
}
