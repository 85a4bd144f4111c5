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

/**
 * Calls a shell command; the caller parses the answer. The shell rejects with the plain sentence for the user; that sentence
 * becomes the error's message unchanged.
 */
export async function invokeShell(command: string, args?: object): Promise<unknown> {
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
export async function callShell<S extends AnySchema>(
  command: string,
  schema: S,
  args?: object,
): Promise<Parsed<S>> {
  const parsed = tryParse(schema, await invokeShell(command, args));
  if (!parsed.ok) throw new Error(`The desktop shell sent an unusable answer: ${parsed.reason}`);
  return parsed.value;
}

const SavedFile = v.object({ path: text });

/** Prints the shown page to "tovra-incident-<id>.pdf" in the download folder; the saved path. */
export async function saveIncidentReportPdf(id: string): Promise<string> {
  return (await callShell('save_incident_report_pdf', SavedFile, { id })).path;
}
