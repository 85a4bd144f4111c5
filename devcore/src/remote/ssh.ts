import crypto from 'node:crypto';
import type { Context } from '../context.js';
import { HttpError, type Req } from '../router.js';
import { BodyReader } from '../util.js';
import { recordAudit, requireProjectById } from '../deps.js';
import { NodeCores, type RunningCore } from './nodecore.js';
import { healthVersion, removeNodeData, type NodeRec, type Nodes } from './nodes.js';
import { EventStream, sleep, StreamGone } from '../stream.js';
import {
  CORE_VERSION,
  type Facts,
  InstalledKeys,
  type Plan,
  STRATEGY_LABEL,
  type Target,
  addressOf,
  behaviourOf,
  checkFingerprint,
  factsOf,
  planOf,
  probe,
  simulatedServers,
} from './ssh-server.js';
import { type Step, diagnose, failureFor } from './ssh-doctor.js';

/*
 * Installing a watcher over SSH, simulated: no connection ever leaves this machine. The server is
 * made up from its host name; the first label of the name picks a behaviour (see `behaviourOf`),
 * and the finished install starts a real node core on this machine.
 */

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
