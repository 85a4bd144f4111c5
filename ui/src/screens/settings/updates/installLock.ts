/**
 * The one installation the page may run. The banner and the Updates panel each hold their own
 * update state, but only one of them may start an installation: while it runs the other offers
 * nothing, and when it fails its result replaces whatever failure the other still shows.
 */
type Listener = (event: InstallEvent) => void;

export type InstallEvent =
  { kind: 'started'; owner: object } | { kind: 'ended'; owner: object; error?: string };

let owner: object | null = null;
const listeners = new Set<Listener>();

/** Takes the installation for `who`; false while another place runs one. */
export function takeInstall(who: object): boolean {
  if (owner !== null) return false;
  owner = who;
  for (const l of [...listeners]) l({ kind: 'started', owner: who });
  return true;
}

/** Gives it back with the real result (an error text, or none when it went on). */
export function releaseInstall(who: object, error?: string): void {
  if (owner !== who) return;
  owner = null;
  for (const l of [...listeners]) l({ kind: 'ended', owner: who, error });
}

/** Whether another place than `who` is installing. */
export function installingElsewhere(who: object): boolean {
  return owner !== null && owner !== who;
}

export function onInstallEvent(listener: Listener): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}
