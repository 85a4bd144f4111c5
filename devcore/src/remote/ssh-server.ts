import crypto from 'node:crypto';
import { HttpError } from '../router.js';
import { validationError } from '../util.js';

/*
 * The servers an SSH install reaches, made up from their host names: what each one is (its key,
 * system and container tools), how it behaves, and the probe that checks the login before an
 * install. Nothing here opens a connection.
 */

export interface Target {
  host: string;
  port: number;
  username: string;
  jump?: string;
  /** `tovra_key`: an empty password for a login where an install already put Tovra's key. */
  method: 'password' | 'key' | 'agent' | 'tovra_key';
}

/**
 * Logins ("user@host:port") where an install got as far as putting Tovra's key on the server.
 * The installer forgets the password once an install ends, so a retry signs in with that key.
 */
export class InstalledKeys {
  private readonly logins = new Set<string>();

  private static login(t: Target): string {
    return `${t.username}@${t.host.toLowerCase()}:${t.port}`;
  }

  add(t: Target): void {
    this.logins.add(InstalledKeys.login(t));
  }

  /** An empty password is taken as "use Tovra's key" where there is one, and refused elsewhere. */
  resolve(t: Target, emptyPassword: boolean): void {
    if (!emptyPassword) return;
    if (this.logins.has(InstalledKeys.login(t))) {
      t.method = 'tovra_key';
      return;
    }
    throw validationError([
      { loc: ['body', 'password'], msg: 'Must not be empty', type: 'string_too_short' },
    ]);
  }
}

export interface Facts {
  os: string;
  arch: string;
  mem_mb: number;
  disk_mb: number;
  docker: string;
}

export interface Plan {
  strategy: string;
  options: string[];
  warnings: string[];
}

export type Behaviour =
  | 'ok'
  | 'unreachable'
  | 'small'
  | 'tight'
  | 'nodocker'
  | 'podman'
  | 'fail'
  | 'fail-disk'
  | 'fail-unknown'
  | 'flaky';

const BEHAVIOURS: Behaviour[] = [
  'unreachable',
  'small',
  'tight',
  'nodocker',
  'podman',
  'fail',
  'fail-disk',
  'fail-unknown',
  'flaky',
];

/** The knob: a host whose first label is one of these behaves so (e.g. fail.example.test). */
export function behaviourOf(host: string): Behaviour {
  const label = host.trim().toLowerCase().split('.')[0] ?? '';
  return (BEHAVIOURS as string[]).includes(label) ? (label as Behaviour) : 'ok';
}

export const STRATEGY_LABEL: Record<string, string> = {
  docker: 'Docker',
  podman: 'Podman',
  native: 'a native service',
};

export const CORE_VERSION = '3.1.0';

/** A stable made-up host key per host and port, so a second probe sees the same key. */
export function hostKeyOf(host: string, port: number): { key_type: string; fingerprint: string } {
  const digest = crypto
    .createHash('sha256')
    .update(`tovra-devcore-host-key:${host.toLowerCase()}:${port}`)
    .digest('base64');
  return { key_type: 'ssh-ed25519', fingerprint: `SHA256:${digest.replace(/=+$/, '')}` };
}

export function factsOf(t: Target): Facts {
  const b = behaviourOf(t.host);
  const arch = /arm|aarch/.test(t.host.toLowerCase()) ? 'aarch64' : 'x86_64';
  return {
    os: 'Ubuntu 24.04.1 LTS',
    arch,
    mem_mb: b === 'small' ? 512 : b === 'tight' ? 1536 : 3933,
    disk_mb: b === 'fail-disk' ? 310 : 38_422,
    docker:
      b === 'nodocker'
        ? 'not installed'
        : b === 'podman'
          ? 'not installed (podman 4.9.3)'
          : 'Docker 27.3.1, running',
  };
}

export function planOf(t: Target, f: Facts): Plan & { error?: string } {
  const b = behaviourOf(t.host);
  const options =
    b === 'nodocker' ? ['native'] : b === 'podman' ? ['podman', 'native'] : ['docker', 'native'];
  const warnings: string[] = [];
  if (f.mem_mb < 2048)
    warnings.push(
      `This server has ${f.mem_mb} MB of memory; Tovra runs best with 2048 MB or more.`,
    );
  if (f.disk_mb < 1024)
    warnings.push(
      `Only ${f.disk_mb} MB of disk is free; the core and its data need about 1024 MB.`,
    );
  const plan: Plan & { error?: string } = { strategy: options[0]!, options, warnings };
  if (f.mem_mb < 1024)
    plan.error = `This server has ${f.mem_mb} MB of memory; the Tovra core needs at least 1024 MB.`;
  return plan;
}

/** Where a server is and how it is reached: all a host-key read may use. */
export interface ServerAddress {
  host: string;
  port: number;
  jump?: string;
}

/** The simulated servers, as seen over the wire: a key read uses no login; a sign-in does. */
export interface SimulatedServers {
  hostKey(address: ServerAddress): { key_type: string; fingerprint: string };
  signIn(address: ServerAddress, login: Pick<Target, 'username' | 'method'>): void;
}

function reach(a: ServerAddress): void {
  if (behaviourOf(a.host) === 'unreachable') {
    throw new HttpError(502, `Could not connect to ${a.host}:${a.port}: the connection timed out.`);
  }
}

export const simulatedServers: SimulatedServers = {
  hostKey(a) {
    reach(a);
    return hostKeyOf(a.host, a.port);
  },
  signIn(a, login) {
    reach(a);
    if (login.username.toLowerCase() === 'denied') {
      throw new HttpError(
        400,
        `Sign-in to ${login.username}@${a.host} failed: permission denied (publickey,password).`,
      );
    }
  },
};

/** Only the address: a login must not travel with a key read, even by accident. */
export function addressOf(t: Target): ServerAddress {
  return t.jump ? { host: t.host, port: t.port, jump: t.jump } : { host: t.host, port: t.port };
}

/**
 * A probe. Without a fingerprint it only reads the server's host key: the sign-in fields were
 * checked for shape but are not used, not even to pick Tovra's installed key, until the user has
 * confirmed that key. With the confirmed fingerprint it signs in and inspects the machine.
 */
export async function probe(
  servers: SimulatedServers,
  keys: InstalledKeys,
  req: { t: Target; emptyPassword: boolean; fingerprint?: string },
  pause: (ms: number) => Promise<void>,
): Promise<Record<string, unknown>> {
  const { t } = req;
  await pause(400);
  const key = servers.hostKey(addressOf(t));
  if (!req.fingerprint) return key;
  checkFingerprint(t, key.fingerprint, req.fingerprint);
  keys.resolve(t, req.emptyPassword);
  servers.signIn(addressOf(t), t);
  await pause(600);
  const facts = factsOf(t);
  const plan = planOf(t, facts);
  if (plan.error) return { facts, error: plan.error };
  return {
    facts,
    plan: { strategy: plan.strategy, options: plan.options, warnings: plan.warnings },
  };
}

export function checkFingerprint(t: Target, actual: string, fingerprint: string): void {
  if (fingerprint !== actual) {
    throw new HttpError(
      409,
      `The host key of ${t.host} does not match the one you confirmed. Check the server again.`,
    );
  }
}
