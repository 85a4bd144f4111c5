import type { Context } from './context.js';
import { provider, type Provider } from './catalog.js';
import { HttpError } from './router.js';
import { LIMITS } from './limits.js';
import { nowS, randomHex, sha256, validationError, withoutUserInfoDeep } from './util.js';

/** Saved credentials of one provider for one project, with whom the provider verified them as. */
export interface Connection {
  values: Record<string, string>;
  identity: unknown;
  connected_at: number;
}

export interface Watch {
  watch_id: string;
  connector: string;
  target: string;
  interval: number;
  status: string;
  last_error?: string;
  last_poll: number | null;
  created_at: number;
}

type Connections = Record<string, Record<string, Connection>>;
type Watches = Record<string, Watch[]>;

const connections = (ctx: Context) => ctx.store.section<Connections>('connections', () => ({}));
const watchState = (ctx: Context) => ctx.store.section<Watches>('watches', () => ({}));

export function connectionsOf(ctx: Context, projectId: string): Record<string, Connection> {
  return connections(ctx)[projectId] ?? {};
}

export function isConnected(ctx: Context, projectId: string, providerId: string): boolean {
  return !!connectionsOf(ctx, projectId)[providerId];
}

/** The saved credential values of every connected provider, for handing them to a watcher node. */
export function connectorCredentials(
  ctx: Context,
  projectId: string,
): Record<string, Record<string, string>> {
  const out: Record<string, Record<string, string>> = {};
  for (const [id, c] of Object.entries(connectionsOf(ctx, projectId))) out[id] = { ...c.values };
  return out;
}

export function requireProvider(id: string): Provider {
  const p = provider(id);
  if (!p) throw new HttpError(404, `Unknown connector ${id}.`);
  return p;
}

/** Words that make a simulated provider refuse a credential, so a bad key can be shown on demand. */
const REFUSED = /invalid|expired|revoked|wrong|bad/i;

/**
 * Tests credential values as the provider would and answers whom they belong to. Values are
 * merged over the saved ones; an empty text keeps the saved value. Throws the provider's refusal.
 */
export function testCredentials(
  ctx: Context,
  projectId: string,
  p: Provider,
  typed: Record<string, unknown>,
): { values: Record<string, string>; identity: unknown } {
  const saved = connectionsOf(ctx, projectId)[p.id]?.values ?? {};
  const values: Record<string, string> = { ...saved };
  for (const [k, v] of Object.entries(typed)) {
    if (!p.auth_fields.some((f) => f.key === k)) continue;
    if (typeof v !== 'string') {
      throw new HttpError(422, `${k}: Input should be a valid string`, [
        { loc: ['body', k], msg: 'Input should be a valid string', type: 'string_type' },
      ]);
    }
    if (v.trim() !== '') values[k] = v.trim();
  }
  const missing = p.auth_fields.filter((f) => f.required && !values[f.key]);
  if (missing.length) {
    throw new HttpError(
      422,
      `${missing.map((f) => f.label).join(', ')} ${missing.length > 1 ? 'are' : 'is'} required to connect ${p.name}.`,
      missing.map((f) => ({ loc: ['body', f.key], msg: 'Field required', type: 'missing' })),
    );
  }
  for (const f of p.auth_fields) {
    const v = values[f.key];
    if (!v) continue;
    if ((f.pattern && !f.pattern.test(v)) || (f.type === 'password' && REFUSED.test(v))) {
      throw new HttpError(
        400,
        f.rejection ?? `${p.name} did not accept the ${f.label.toLowerCase()}.`,
      );
    }
  }
  // Whom the values belong to is shown; a password inside an address among them never is.
  return { values, identity: withoutUserInfoDeep(identityFor(p, values)) };
}

/** Whom a provider says the credentials belong to; derived from the values so it is stable. */
function identityFor(p: Provider, v: Record<string, string>): unknown {
  const tag = sha256(JSON.stringify(v)).slice(0, 6);
  const acct = String(parseInt(sha256(p.id + JSON.stringify(v)).slice(0, 10), 16))
    .padStart(12, '0')
    .slice(0, 12);
  switch (p.id) {
    case 'aws':
      return `arn:aws:iam::${acct}:user/tovra-readonly`;
    case 'azure':
      return `tovra-reader@${v.tenant_id?.slice(0, 8)} (subscription ${v.subscription_id?.slice(0, 8)}…)`;
    case 'gcp':
      return `tovra-viewer@${v.project_id}.iam.gserviceaccount.com`;
    case 'kubernetes':
      return {
        context: v.context || 'prod-eu-1',
        server: `https://k8s-${tag}.acme.example:6443`,
        user: 'tovra',
      };
    case 'github':
      return 'acme-ops';
    case 'gitlab':
      return '@acme-ops';
    case 'redis': {
      const host =
        /@([^:/]+)/.exec(v.url ?? '')?.[1] ?? /\/\/([^:/]+)/.exec(v.url ?? '')?.[1] ?? 'redis';
      return `redis 7.2.4 at ${host}`;
    }
    case 'sentry':
      return `${v.organization} (Sentry organization)`;
    case 'datadog':
      return `Acme Corp on ${v.site || 'datadoghq.com'}`;
    case 'grafana':
      return `service account tovra on ${v.url}`;
    case 'uptimerobot':
      return v.api_key ? 'ops@acme.example (Pro plan, 50 monitors)' : 'direct probes only';
    case 'gitleaks':
      return `${v.binary || 'gitleaks'} 8.18.2`;
    case 'terraform':
      return v.token ? 'acme (Terraform Cloud organization)' : 'local state';
    default:
      return `${p.name} account ${tag}`;
  }
}

export function saveConnection(
  ctx: Context,
  projectId: string,
  providerId: string,
  c: Omit<Connection, 'connected_at'>,
) {
  const all = connections(ctx);
  (all[projectId] ??= {})[providerId] = { ...c, connected_at: Math.floor(nowS()) };
  ctx.store.changed();
}

export function dropConnection(ctx: Context, projectId: string, providerId: string): boolean {
  const mine = connections(ctx)[projectId];
  if (!mine?.[providerId]) return false;
  delete mine[providerId];
  ctx.store.changed();
  return true;
}

export function watchesOf(ctx: Context, projectId: string): Watch[] {
  return watchState(ctx)[projectId] ?? [];
}

export function findWatch(ctx: Context, projectId: string, watchId: string): Watch {
  const w = watchesOf(ctx, projectId).find((x) => x.watch_id === watchId);
  if (!w) throw new HttpError(404, `Watch ${watchId} not found.`);
  return w;
}

/** Why polling this target would fail, or undefined when the provider knows it. */
export function targetProblem(providerId: string, target: string): string | undefined {
  switch (providerId) {
    case 'aws':
      return /^(i-[0-9a-f]{8,17}|cloudwatch:alarms)$/.test(target)
        ? undefined
        : `InvalidInstanceID.Malformed: "${target}" is not an EC2 instance ID`;
    case 'kubernetes':
      return /^[a-z0-9-]+\/(\*|[a-z0-9.-]+)$/.test(target)
        ? undefined
        : `"${target}" is not namespace/* or namespace/pod`;
    case 'github':
    case 'gitlab':
      return /^[\w.-]+\/[\w.-]+$/.test(target) ? undefined : `"${target}" is not owner/repo`;
    case 'uptimerobot':
      return /^(https?:\/\/)?[a-z0-9.-]+\.[a-z]{2,}(\/\S*)?$/i.test(target) ||
        /^[\w .-]+$/.test(target)
        ? undefined
        : `Cannot probe "${target}"`;
    default:
      return undefined;
  }
}

/**
 * Refuses a watch a client asks for when the project has as many as one may have. Checked where
 * clients add watches, not in `addWatch`: the load-test knob may build a larger fleet.
 */
export function requireRoomForWatch(ctx: Context, projectId: string): void {
  if (watchesOf(ctx, projectId).length < LIMITS.watchesPerProject) return;
  const msg = `This project already has ${LIMITS.watchesPerProject} watches, the most one project can have; stop one first`;
  throw validationError([{ loc: ['body', 'target'], msg, type: 'too_long' }]);
}

export function addWatch(
  ctx: Context,
  projectId: string,
  providerId: string,
  target: string,
  interval: number,
  extra: Partial<Watch> = {},
): Watch {
  const list = (watchState(ctx)[projectId] ??= []);
  if (list.some((w) => w.connector === providerId && w.target === target)) {
    throw new HttpError(409, `Already watching ${target}.`);
  }
  const problem = targetProblem(providerId, target);
  const w: Watch = {
    watch_id: `w_${randomHex(5)}`,
    connector: providerId,
    target,
    interval,
    status: problem ? 'error' : 'healthy',
    ...(problem ? { last_error: problem } : {}),
    last_poll: null,
    created_at: Math.floor(nowS()),
    ...extra,
  };
  list.push(w);
  ctx.store.changed();
  return w;
}

export function removeWatch(ctx: Context, projectId: string, watchId: string): void {
  const all = watchState(ctx);
  all[projectId] = (all[projectId] ?? []).filter((w) => w.watch_id !== watchId);
  ctx.store.changed();
}

export function removeAllWatches(ctx: Context, projectId: string, connector?: string): number {
  const all = watchState(ctx);
  const before = all[projectId]?.length ?? 0;
  all[projectId] = (all[projectId] ?? []).filter(
    (w) => connector !== undefined && w.connector !== connector,
  );
  ctx.store.changed();
  return before - all[projectId]!.length;
}
