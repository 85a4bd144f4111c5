/** How the local core signs in to the server. */
export type SignInMethod = 'password' | 'key' | 'agent';

/** The installer form's text fields, exactly as typed. */
export interface SshForm {
  host: string;
  port: string;
  username: string;
  password: string;
  privateKey: string;
  passphrase: string;
  jump: string;
  method: SignInMethod;
}

export const EMPTY_FORM: SshForm = {
  host: '',
  port: '22',
  username: '',
  password: '',
  privateKey: '',
  passphrase: '',
  jump: '',
  method: 'password',
};

/** The server and login as the core's SSH requests take them. */
export interface SshTarget {
  host: string;
  port: number;
  username: string;
  jump?: string;
  password?: string;
  private_key?: string;
  passphrase?: string;
  use_agent?: true;
}

/** An empty, zero or unreadable port means the SSH default. */
export function portOf(text: string): number {
  const n = Number(text.trim());
  return Number.isNaN(n) || n === 0 ? 22 : n;
}

/**
 * The target built fresh from the form for every request. Only the chosen sign-in group goes
 * out, so a password typed before switching to a key is never sent along with it.
 */
export function sshTarget(form: SshForm): SshTarget {
  const target: SshTarget = {
    host: form.host.trim(),
    port: portOf(form.port),
    username: form.username.trim(),
  };
  const jump = form.jump.trim();
  if (jump !== '') target.jump = jump;
  switch (form.method) {
    case 'password':
      target.password = form.password;
      break;
    case 'key':
      target.private_key = form.privateKey;
      if (form.passphrase !== '') target.passphrase = form.passphrase;
      break;
    case 'agent':
      target.use_agent = true;
      break;
  }
  return target;
}

/**
 * The server a host key belongs to, and the way in: host, port, jump host and sign-in method as
 * they would be sent. Two forms with the same value reach the same server the same way.
 */
export function serverOf(form: SshForm): string {
  return JSON.stringify([form.host.trim(), portOf(form.port), form.jump.trim(), form.method]);
}

/** "Check server" needs a host, a user and, unless the agent signs in, the method's secret. */
export function canCheck(form: SshForm, busy: boolean): boolean {
  if (busy || form.host.trim() === '' || form.username.trim() === '') return false;
  if (form.method === 'agent') return true;
  return form.method === 'password' ? form.password !== '' : form.privateKey.trim() !== '';
}

const STRATEGY_LABELS = new Map([
  ['docker', 'Docker'],
  ['podman', 'Podman'],
  ['native', 'a native service'],
]);

/** A strategy key as the user reads it; keys this UI does not know are shown unchanged. */
export function strategyLabel(key: string): string {
  return STRATEGY_LABELS.get(key) ?? key;
}
