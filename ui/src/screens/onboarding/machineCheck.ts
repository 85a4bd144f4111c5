import { errorText } from '../../core/errors';

/** One line of the machine check. */
export interface CheckLine {
  text: string;
  ok: boolean;
  /** What to do about a failed line. */
  fix?: string;
}

export interface InferenceModel {
  provider: string;
  model: string;
  role: string;
  configured: boolean;
  key_env: string;
}

export interface InferenceStatus {
  models: InferenceModel[];
  runtime_ready: boolean;
}

export const UNREACHABLE_LINE = 'Cannot reach the Tovra core';

export function modelName(provider: string): string {
  return provider === 'kimi' ? 'Kimi' : 'DeepSeek';
}

export function modelUse(role: string): string {
  return role === 'incident' ? 'diagnosis' : 'summaries, chat and the code map';
}

export function modelLine(m: InferenceModel): CheckLine {
  const name = modelName(m.provider);
  const use = modelUse(m.role);
  if (m.configured) return { text: `${name} ${m.model} is configured for ${use}`, ok: true };
  return {
    text: `${name} is not configured`,
    ok: false,
    fix: `Set ${m.key_env}; until then ${use} will not run.`,
  };
}

export function inferenceLines(status: InferenceStatus): CheckLine[] {
  const lines = status.models.map(modelLine);
  if (!status.runtime_ready) {
    lines.push({
      text: 'The Pi worker runtime is not installed',
      ok: false,
      fix: 'Run korun-runtime install, then try again.',
    });
  }
  return lines;
}

export interface MachineApi {
  health(): Promise<{ version: string }>;
  connectors(): Promise<{ connectors: readonly unknown[] }>;
  inference(): Promise<InferenceStatus>;
}

/**
 * Runs the checks in order, handing over each line as it is known. Any failed request ends the
 * run with the unreachable line, its fix being the failure's message.
 */
export async function runChecks(
  api: MachineApi,
  add: (lines: CheckLine[]) => void,
  alive: () => boolean = () => true,
): Promise<void> {
  try {
    const health = await api.health();
    if (!alive()) return;
    add([{ text: `Tovra core ${health.version} is running`, ok: true }]);
    const { connectors } = await api.connectors();
    if (!alive()) return;
    add([{ text: `${connectors.length} connector types available`, ok: true }]);
    const inference = await api.inference();
    if (!alive()) return;
    add(inferenceLines(inference));
  } catch (err) {
    if (alive()) add([{ text: UNREACHABLE_LINE, ok: false, fix: errorText(err) }]);
  }
}

export function coreUnreachable(lines: readonly CheckLine[]): boolean {
  return lines.some((l) => l.text.startsWith('Cannot reach'));
}

/** "Set up a project" waits for every check and refuses while the core cannot be reached. */
export function canSetUp(done: boolean, lines: readonly CheckLine[]): boolean {
  return done && !coreUnreachable(lines);
}
