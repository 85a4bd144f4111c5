import * as v from 'valibot';
import { text, tryParse, type AnySchema, type Parsed } from './schema';

interface ShellBridge {
  invoke(command: string, args?: object): Promise<unknown>;
}

declare global {
  interface Window {
    __TOVRA__?: ShellBridge;
  }
}

/** True exactly when the desktop shell's command bridge is present; otherwise a browser view. */
export function inShell(): boolean {
  return typeof window !== 'undefined' && typeof window.__TOVRA__?.invoke === 'function';
}

type NoArgs = Record<string, never>;

/**
 * Every command the desktop shell offers the page, with its arguments: the one list of their
 * names on this side of the bridge. The shell checks the same names and argument types.
 */
export interface ShellCommands {
  core_connection: NoArgs;
  telemetry: NoArgs;
  set_telemetry: { enabled: boolean };
  update_check: NoArgs;
  update_progress: NoArgs;
  update_install: NoArgs;
  'plugin:opener|open_url': { url: string };
  show_notification: { id: string; title: string; body: string; target: string };
  save_incident_report_pdf: { id: string };
}

export type ShellCommand = keyof ShellCommands;

/** The names of `ShellCommands`, checked against the interface by the compiler both ways. */
export const SHELL_COMMANDS = [
  'core_connection',
  'telemetry',
  'set_telemetry',
  'update_check',
  'update_progress',
  'update_install',
  'plugin:opener|open_url',
  'show_notification',
  'save_incident_report_pdf',
] as const satisfies readonly ShellCommand[];
type Unlisted = Exclude<ShellCommand, (typeof SHELL_COMMANDS)[number]>;
const everyCommandListed: [Unlisted] extends [never] ? true : Unlisted = true;
void everyCommandListed;

/** The arguments a command takes; optional for those that take none. */
type ArgsOf<C extends ShellCommand> = ShellCommands[C] extends NoArgs
  ? [args?: NoArgs]
  : [args: ShellCommands[C]];

/**
 * Calls a shell command; the caller parses the answer. The shell rejects with the plain sentence for the user; that sentence
 * becomes the error's message unchanged.
 */
export async function invokeShell<C extends ShellCommand>(
  command: C,
  ...[args]: ArgsOf<C>
): Promise<unknown> {
  const bridge = window.__TOVRA__;
  if (!bridge) throw new Error('The desktop shell is not available.');
  try {
    return await bridge.invoke(command, args ?? {});
  } catch (err) {
    if (err instanceof Error) throw err;
    throw new Error(typeof err === 'string' ? err : String(err));
  }
}

/** Calls a shell command and parses its result; an unusable result fails like the call. */
export async function callShell<C extends ShellCommand, S extends AnySchema>(
  command: C,
  schema: S,
  ...args: ArgsOf<C>
): Promise<Parsed<S>> {
  const parsed = tryParse(schema, await invokeShell(command, ...args));
  if (!parsed.ok) throw new Error(`The desktop shell sent an unusable answer: ${parsed.reason}`);
  return parsed.value;
}

const SavedFile = v.object({ path: text });

/** Prints the shown page to "tovra-incident-<id>.pdf" in the download folder; the saved path. */
export async function saveIncidentReportPdf(id: string): Promise<string> {
  return (await callShell('save_incident_report_pdf', SavedFile, { id })).path;
}
