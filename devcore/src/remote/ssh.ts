import crypto from 'node:crypto';
import type { Context } from '../context.js';
import { HttpError, type Req } from '../router.js';
import { BodyReader, validationError } from '../util.js';
import { recordAudit, requireProjectById } from './deps.js';
import { NodeCores, type RunningCore } from './nodecore.js';
import { healthVersion, removeNodeData, type NodeRec, type Nodes } from './nodes.js';
import { EventStream, sleep, StreamGone } from './stream.js';

/*
 * Installing a watcher over SSH, simulated: no connection ever leaves this machine. The server is
 * made up from its host name; the first label of the name picks a behaviour (see `behaviourOf`),
 * and the finished install starts a real node core on this machine.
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

interface Facts {
  os: string;
  arch: string;
  mem_mb: number;
  disk_mb: number;
  docker: string;
}

interface Plan {
  strategy: string;
  options: string[];
  warnings: string[];
}

type Behaviour =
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

const STRATEGY_LABEL: Record<string, string> = {
  docker: 'Docker',
  podman: 'Podman',
  native: 'a native service',
};
const CORE_VERSION = '3.1.0';

/** A stable made-up host key per host and port, so a second probe sees the same key. */
export function hostKeyOf(host: string, port: number): { key_type: string; fingerprint: string } {
  const digest = crypto
    .createHash('sha256')
    .update(`tovra-devcore-host-key:${host.toLowerCase()}:${port}`)
    .digest('base64');
  return { key_type: 'ssh-ed25519', fingerprint: `SHA256:${digest.replace(/=+$/, '')}` };
}

function readTarget(b: BodyReader): { t: Target; emptyPassword: boolean } {
  const host = b.str('host', { required: true, nonBlank: true, max: 253 })?.trim();
  const port = b.num('port', { min: 1, max: 65535 }) ?? 22;
  const username = b.str('username', { required: true, nonBlank: true, max: 64 })?.trim();
  const jump = b.str('jump', { max: 300 })?.trim() || undefined;
  const password = b.str('password');
  const key = b.str('private_key');
  b.str('passphrase');
  const agent = b.bool('use_agent');
  const groups = [password !== undefined, key !== undefined, agent === true].filter(Boolean).length;
  if (groups !== 1) {
    b.problems.push({
      loc: ['body'],
      msg: 'Give exactly one way to sign in: password, private_key or use_agent',
      type: 'value_error',
    });
  } else if (key !== undefined && key.trim() === '') {
    b.problems.push({
      loc: ['body', 'private_key'],
      msg: 'Must not be empty',
      type: 'string_too_short',
    });
  }
  if (host && !/^[A-Za-z0-9.:\-[\]]+$/.test(host)) {
    b.problems.push({
      loc: ['body', 'host'],
      msg: 'Give a host name or an IP address',
      type: 'value_error',
    });
  }
  const t: Target = {
    host: host ?? '',
    port,
    username: username ?? '',
    jump,
    method: password !== undefined ? 'password' : key !== undefined ? 'key' : 'agent',
  };
  return { t, emptyPassword: groups === 1 && password === '' };
}

function factsOf(t: Target): Facts {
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

function planOf(t: Target, f: Facts): Plan & { error?: string } {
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
function addressOf(t: Target): ServerAddress {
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

function checkFingerprint(t: Target, actual: string, fingerprint: string): void {
  if (fingerprint !== actual) {
    throw new HttpError(
      409,
      `The host key of ${t.host} does not match the one you confirmed. Check the server again.`,
    );
  }
}

/** One simulated step of the install; `fail` makes it the step that breaks. */
interface Step {
  name: string;
  running: string[];
  done: string;
  /** What the server prints during the step (part of the output shown on failure). */
  output: string[];
  fail?: { error: string; detail: string; output: string[] };
  /** Work really done at this point (starting the node core, checking it). */
  act?: () => Promise<string | void>;
}

function failureFor(
  b: Behaviour,
  strategy: string,
  stepName: string,
  firstAttempt: boolean,
): Step['fail'] | undefined {
  const ESC = '\u001b';
  const fetchStep = strategy === 'native' ? 'Install the Tovra service' : 'Pull the Tovra image';
  if (b === 'flaky' && firstAttempt && stepName === fetchStep) {
    return {
      error: 'The download failed: the server could not resolve the registry.',
      detail: 'Name resolution failed',
      output: [
        strategy === 'native'
          ? `$ curl -fsSLo /opt/tovra/core.tar.gz https://downloads.tovra.invalid/core/${CORE_VERSION}/linux-x86_64.tar.gz`
          : `$ ${strategy} pull tovra/core:${CORE_VERSION}`,
        'Error response from daemon: Get "https://registry-1.docker.io/v2/": dial tcp: lookup registry-1.docker.io: Temporary failure in name resolution',
      ],
    };
  }
  if (b === 'fail') {
    if (strategy === 'podman' && stepName === 'Pull the Tovra image') {
      return {
        error: 'podman pull exited with status 125.',
        detail: 'The image name did not resolve',
        output: [
          `$ podman pull ${'tovra/core'}:${CORE_VERSION}`,
          `Error: short-name "tovra/core:${CORE_VERSION}" did not resolve to an alias and no unqualified-search registries are defined in "/etc/containers/registries.conf"`,
        ],
      };
    }
    if (strategy === 'docker' && stepName === 'Start the Tovra core') {
      return {
        error: 'docker run exited with status 126.',
        detail: 'Docker refused the connection',
        output: [
          `$ docker run -d --name tovra-core --restart unless-stopped -p 127.0.0.1:8000:8000 tovra/core:${CORE_VERSION}`,
          'docker: permission denied while trying to connect to the Docker daemon socket at unix:///var/run/docker.sock: Post "http://%2Fvar%2Frun%2Fdocker.sock/v1.47/containers/create?name=tovra-core": dial unix /var/run/docker.sock: connect: permission denied.',
          "See 'docker run --help'.",
        ],
      };
    }
    if (strategy === 'native' && stepName === 'Start the Tovra core') {
      return {
        error: 'systemctl start tovra-core exited with status 1.',
        detail: 'The service did not start',
        output: [
          '$ sudo systemctl start tovra-core',
          'Job for tovra-core.service failed because the control process exited with error code.',
          '$ journalctl -u tovra-core -n 3',
          'tovra-core[4121]: starting Tovra core 3.1.0',
          `tovra-core[4121]: ${ESC}[31mError: listen tcp 127.0.0.1:8000: bind: address already in use${ESC}[0m`,
          'systemd[1]: tovra-core.service: Main process exited, code=exited, status=1/FAILURE',
        ],
      };
    }
  }
  if (
    b === 'fail-disk' &&
    (stepName === 'Pull the Tovra image' || stepName === 'Install the Tovra service')
  ) {
    return {
      error: 'The download stopped: the disk is full.',
      detail: 'No space left on the server',
      output: [
        strategy === 'native'
          ? `$ curl -fsSLo /opt/tovra/core.tar.gz https://downloads.tovra.invalid/core/${CORE_VERSION}/linux-x86_64.tar.gz`
          : `$ ${strategy} pull tovra/core:${CORE_VERSION}`,
        `${CORE_VERSION}: Pulling from tovra/core\r  12.1MB/48.3MB\r  24.9MB/48.3MB`,
        'write /var/lib/containers/tmp/blob-4113: no space left on device',
      ],
    };
  }
  if (b === 'fail-unknown' && stepName === 'Check health') {
    return {
      error: 'The core did not answer its health check.',
      detail: 'No answer on 127.0.0.1:8000',
      output: [
        `${ESC}[2m$ curl -fsS http://127.0.0.1:8000/api/health${ESC}[0m`,
        'curl: (52) Empty reply from server',
        'core: exit status 3',
      ],
    };
  }
  return undefined;
}

export function registerSsh(ctx: Context, nodes: Nodes): void {
  const { router } = ctx;
  const keys = new InstalledKeys();
  // Installs started per login, so a "flaky." host can fail only the first time.
  const attempts = new Map<string, number>();
  // Read per request, so the speed can be changed while running (tests do).
  const speed = () => ctx.config.speed;

  router.post('/api/nodes/ssh/probe', async (req) => {
    const b = new BodyReader(req.body);
    const { t, emptyPassword } = readTarget(b);
    const fingerprint = b.str('fingerprint', { max: 200 });
    b.done();
    return probe(simulatedServers, keys, { t, emptyPassword, fingerprint }, (ms) =>
      sleep(ms / speed(), req.signal),
    );
  });

  router.post('/api/nodes/ssh/install', async (req) => {
    const b = new BodyReader(req.body);
    const { t, emptyPassword } = readTarget(b);
    const fingerprint = b.str('fingerprint', { required: true, nonBlank: true, max: 200 });
    const strategy = b.str('strategy', { required: true, nonBlank: true, max: 40 });
    const projectId = b.str('project_id', { required: true, nonBlank: true });
    const name = b.str('name', { max: 253 })?.trim();
    b.done();
    const project = requireProjectById(ctx, projectId!);
    checkFingerprint(t, simulatedServers.hostKey(addressOf(t)).fingerprint, fingerprint!);
    keys.resolve(t, emptyPassword);
    simulatedServers.signIn(addressOf(t), t);
    const facts = factsOf(t);
    const plan = planOf(t, facts);
    if (plan.error) throw new HttpError(409, plan.error);
    if (!plan.options.includes(strategy!)) {
      throw new HttpError(
        422,
        `${STRATEGY_LABEL[strategy!] ?? strategy} is not possible on ${t.host}.`,
        [
          {
            loc: ['body', 'strategy'],
            msg: `Choose one of ${plan.options.join(', ')}`,
            type: 'enum',
          },
        ],
      );
    }
    const login = `${t.username}@${t.host.toLowerCase()}:${t.port}`;
    const attempt = (attempts.get(login) ?? 0) + 1;
    attempts.set(login, attempt);
    await runInstall(ctx, nodes, keys, req, {
      firstAttempt: attempt === 1,
      t,
      strategy: strategy!,
      projectId: project.id,
      name: name || t.host,
      facts,
      plan,
      speed: speed(),
    });
    return undefined;
  });

  router.post('/api/nodes/ssh/doctor', async (req) => {
    const b = new BodyReader(req.body);
    const facts = b.nested('facts');
    const strategy = b.str('strategy', { max: 40 }) ?? '';
    const options = b.strList('options') ?? [];
    const step = b.str('step', { max: 200 }) ?? '';
    const output = b.str('output', { max: 200_000 }) ?? '';
    b.done();
    await sleep(800 / speed(), req.signal);
    const diskMb = typeof facts?.obj.disk_mb === 'number' ? facts.obj.disk_mb : undefined;
    return diagnose({ strategy, options, step, output, diskMb });
  });
}

async function runInstall(
  ctx: Context,
  nodes: Nodes,
  keys: InstalledKeys,
  req: Req,
  o: {
    firstAttempt: boolean;
    t: Target;
    strategy: string;
    projectId: string;
    name: string;
    facts: Facts;
    plan: Plan;
    speed: number;
  },
): Promise<void> {
  const { t, strategy } = o;
  const behaviour = behaviourOf(t.host);
  const stream = new EventStream(req, o.speed);
  const nodeId = nodes.newId();
  let core: RunningCore | undefined;
  let registered: NodeRec | undefined;
  const serverOutput: string[] = [];
  const draft: NodeRec = {
    id: nodeId,
    project_id: o.projectId,
    name: o.name,
    kind: 'ssh',
    strategy,
    managed: true,
    last_seen: null,
    status: 'unknown',
    created_at: Date.now() / 1000,
  };

  const how = {
    password: 'a password',
    key: 'a private key',
    agent: 'your SSH agent',
    tovra_key: 'the key Tovra installed',
  }[t.method];
  const steps: Step[] = [
    {
      name: 'Sign in',
      running: [`${t.username}@${t.host}:${t.port}${t.jump ? ` through ${t.jump}` : ''}`],
      done: `Signed in with ${how}`,
      output: [`Connected to ${t.host} (${o.facts.os}).`],
    },
  ];
  if (t.method === 'password') {
    steps.push({
      name: 'Install a Tovra key',
      running: ['Adding a key to ~/.ssh/authorized_keys'],
      done: 'Key installed; the password is not kept',
      output: ['Added 1 key to /home/' + t.username + '/.ssh/authorized_keys'],
      act: async () => keys.add(t),
    });
  }
  steps.push({
    name: 'Check the server',
    running: ['Reading the system'],
    done: `${o.facts.os} · ${o.facts.arch} · ${o.facts.mem_mb} MB RAM`,
    output: [`Linux ${t.host} 6.8.0-45-generic ${o.facts.arch} GNU/Linux`],
  });
  if (strategy === 'native') {
    steps.push({
      name: 'Install the Tovra service',
      running: [
        `Downloading tovra-core ${CORE_VERSION} for ${o.facts.arch}`,
        'Checking the signature of the download',
        'Writing /etc/systemd/system/tovra-core.service',
      ],
      done: 'Installed /opt/tovra/core and the tovra-core service',
      output: [
        `tovra-core ${CORE_VERSION}: signature good`,
        'Created symlink /etc/systemd/system/multi-user.target.wants/tovra-core.service.',
      ],
    });
  } else {
    steps.push({
      name: 'Pull the Tovra image',
      running: [`Pulling tovra/core:${CORE_VERSION}`, 'Layer 2 of 5', 'Layer 4 of 5'],
      done: `tovra/core:${CORE_VERSION}`,
      output: [
        `${CORE_VERSION}: Pulling from tovra/core`,
        `Status: Downloaded newer image for tovra/core:${CORE_VERSION}`,
      ],
    });
  }
  steps.push(
    {
      name: 'Start the Tovra core',
      running: [
        strategy === 'native'
          ? 'sudo systemctl start tovra-core'
          : `${strategy} run -d --name tovra-core`,
      ],
      done: 'Listening on 127.0.0.1:8000 on the server',
      output: [
        strategy === 'native'
          ? 'Started tovra-core.service.'
          : crypto.randomBytes(32).toString('hex'),
      ],
      act: async () => {
        core = await nodes.startManaged(draft);
      },
    },
    {
      name: 'Check health',
      running: ['GET /api/health'],
      done: 'The core answers',
      output: ['{"status":"ok"}'],
      act: async () => {
        const version = core ? await healthVersion(core.url, core.apiToken) : null;
        if (version === null) throw new Error('The core did not answer its health check.');
        draft.version = version || undefined;
        return `The core answers (version ${version || 'unknown'})`;
      },
    },
    {
      name: 'Register the node',
      running: ['Saving the node and its tokens'],
      done: `Node ${nodeId}`,
      output: [],
    },
  );
  for (const s of steps) s.fail = failureFor(behaviour, strategy, s.name, o.firstAttempt);

  try {
    for (const s of steps) {
      for (const line of s.running) {
        stream.send({ step: s.name, status: 'running', detail: line });
        await stream.pause(350);
      }
      if (s.fail) {
        serverOutput.push(...s.fail.output);
        stream.send({ step: s.name, status: 'failed', detail: s.fail.detail });
        await finishFailed(s.name, s.fail.error);
        return;
      }
      let detail = s.done;
      if (s.act) {
        try {
          detail = (await s.act()) || detail;
        } catch (err) {
          serverOutput.push(String((err as Error).message));
          stream.send({ step: s.name, status: 'failed', detail: (err as Error).message });
          await finishFailed(s.name, (err as Error).message);
          return;
        }
        if (stream.done) throw new StreamGone();
      }
      serverOutput.push(...s.output);
      stream.send({ step: s.name, status: 'done', detail });
      await stream.pause(250);
    }
    if (!core) throw new Error('The node core is not running.');
    // Re-check right before saving: a cancel in the last moment must leave nothing behind.
    if (stream.done) throw new StreamGone();
    registered = nodes.add(
      {
        id: nodeId,
        project_id: o.projectId,
        name: o.name,
        kind: 'ssh',
        strategy,
        managed: true,
        version: draft.version,
      },
      core,
    );
    recordAudit(ctx, o.projectId, {
      kind: 'action',
      action: 'node.install',
      actor: 'operator',
      summary: `Installed Tovra on ${t.host} with ${STRATEGY_LABEL[strategy] ?? strategy}; watcher node ${nodeId}`,
    });
    // Reported installed only once the node is saved; a failed write undid it, so it is cleaned up.
    await ctx.store.commit().catch((err) => {
      registered = undefined;
      throw err;
    });
    stream.send({
      done: true,
      node: { id: nodeId, name: o.name, url: core.url },
      warnings: o.plan.warnings,
    });
  } catch (err) {
    if (!(err instanceof StreamGone)) {
      ctx.log('ssh install failed:', err);
      stream.send({ done: true, error: (err as Error).message });
    }
    // Cancelled or broken before the node was saved: undo what the install had set up.
    if (!registered) {
      await nodes.cores.stop(nodeId);
      removeNodeData(NodeCores.dataDirFor(ctx, nodeId));
    }
  } finally {
    stream.end();
  }

  async function finishFailed(step: string, error: string): Promise<void> {
    await nodes.cores.stop(nodeId);
    removeNodeData(NodeCores.dataDirFor(ctx, nodeId));
    recordAudit(ctx, o.projectId, {
      kind: 'action',
      action: 'node.install',
      actor: 'operator',
      status: 'failed',
      summary: `Installing Tovra on ${t.host} failed at "${step}": ${error}`,
    });
    stream.send({ done: true, error, failed_step: step, output: serverOutput.join('\n') });
  }
}

/** Strips colour codes and carriage-return progress, keeping the last state of each line. */
export function cleanOutput(raw: string): string {
  return raw
    .replace(/\u001b\[[0-9;?]*[A-Za-z]/g, '')
    .split('\n')
    .map((line) => {
      const parts = line.split('\r');
      return parts[parts.length - 1]!.trimEnd();
    })
    .filter((line, i, all) => line !== '' || (i > 0 && all[i - 1] !== ''))
    .join('\n')
    .trim();
}

interface DoctorInput {
  strategy: string;
  options: string[];
  step: string;
  output: string;
  diskMb?: number;
}

interface Rule {
  match: RegExp;
  read: (
    i: DoctorInput,
    m: RegExpMatchArray,
  ) => { cause: string; remedy: { kind: string; strategy?: string; text?: string } };
}

const RULES: Rule[] = [
  {
    match: /permission denied.*docker(?:\.sock| daemon)/i,
    read: (i) => ({
      cause:
        'The SSH user may not use Docker on this server: the Docker daemon refused the connection.',
      remedy:
        i.options.includes('native') && i.strategy !== 'native'
          ? { kind: 'switch_strategy', strategy: 'native' }
          : { kind: 'operator_step', text: 'sudo usermod -aG docker $USER' },
    }),
  },
  {
    match: /listen tcp [\d.]+:(\d+): bind: address already in use/i,
    read: (_i, m) => ({
      cause: `Another program already listens on port ${m[1]} of the server, so the Tovra core cannot start there.`,
      remedy: {
        kind: 'operator_step',
        text: `sudo ss -ltnp 'sport = :${m[1]}'  # then stop that program`,
      },
    }),
  },
  {
    match: /no space left on device/i,
    read: (i) => ({
      cause: `The server's disk is full${i.diskMb !== undefined ? ` (${i.diskMb} MB were free before the install)` : ''}.`,
      remedy: {
        kind: 'operator_step',
        text:
          i.strategy === 'native'
            ? 'sudo apt-get clean && sudo journalctl --vacuum-size=200M'
            : `sudo ${i.strategy || 'docker'} system prune -af`,
      },
    }),
  },
  {
    match: /short-name ".*" did not resolve to an alias/i,
    read: (i) => ({
      cause: 'Podman does not know which registry a short image name comes from.',
      remedy:
        i.options.includes('native') && i.strategy !== 'native'
          ? { kind: 'switch_strategy', strategy: 'native' }
          : {
              kind: 'operator_step',
              text: `echo 'unqualified-search-registries = ["docker.io"]' | sudo tee -a /etc/containers/registries.conf`,
            },
    }),
  },
  {
    match: /(Temporary failure in name resolution|Could not resolve host)/i,
    read: () => ({
      cause:
        'The server could not resolve a download address; its name service failed for a moment.',
      remedy: { kind: 'retry' },
    }),
  },
];

/** Reads a failed install's output: a cause with the lines that show it and a remedy, or abstains. */
export function diagnose(i: DoctorInput): Record<string, unknown> {
  const output = cleanOutput(i.output);
  if (!output) return { state: 'abstained', reason: 'There is no server output to read.' };
  const lines = output.split('\n');
  for (const rule of RULES) {
    const m = output.match(rule.match);
    if (!m) continue;
    const { cause, remedy } = rule.read(i, m);
    const quotes = lines.filter((l) => rule.match.test(l)).slice(0, 3);
    return { state: 'ready', cause, quotes: quotes.length ? quotes : [m[0]], remedy, output };
  }
  return {
    state: 'abstained',
    reason: `The output of "${i.step || 'the install'}" does not show a cause Tovra can stand behind.`,
  };
}
