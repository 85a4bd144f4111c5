import type { Context } from '../context.js';
import { tamperAudit } from '../audit.js';
import { watchesOf } from '../connectors.js';
import { isDefaultProject, listProjects, type Project } from '../projects.js';
import { nowS, randomHex } from '../util.js';
import { faultsOf, storedIncidents } from './incident-store.js';
import { DURATIONS } from './incident-clock.js';
import { makeSignal } from './incident-evidence.js';
import { addSignal, advanceIncidents, openIncident, resolveCleared } from './incidents.js';
import { CLOSED, type Fault, type SignalEvent } from './model.js';
import { metricsOf } from './metrics.js';
import { serviceSpecs, type ServiceSpec } from './service-specs.js';
import { discover, hasSnapshot } from './topology.js';
import { growFleet } from './fleet.js';

type EventLog = Record<string, SignalEvent[]>;

const eventLog = (ctx: Context) => ctx.store.section<EventLog>('events', () => ({}));

/** Recent signals of a project, newest first. */
export function recentEvents(ctx: Context, projectId: string, limit: number): SignalEvent[] {
  return (eventLog(ctx)[projectId] ?? []).slice(-limit).reverse();
}

/** Records signals and sends them to every live stream of the project. */
export function emitEvents(ctx: Context, project: Project, events: SignalEvent[]) {
  if (!events.length) return;
  const log = (eventLog(ctx)[project.id] ??= []);
  log.push(...events.map((e) => ({ ...e, project_id: project.id })));
  if (log.length > 300) log.splice(0, log.length - 300);
  ctx.store.changed();
  publish(ctx, project, (param) => ({ events: events.map((e) => ({ ...e, project_id: param })) }));
}

/** Sends to the sockets of the project's id and, when it is this core's default project, of "default". */
function publish(
  ctx: Context,
  project: Project,
  build: (param: string) => Record<string, unknown>,
) {
  const listeners = ctx.live.listeners();
  const params = [project.id];
  if (project.id !== 'default' && isDefaultProject(ctx, project)) params.push('default');
  for (const p of params) if (listeners.has(p)) ctx.live.publish(p, build(p));
}

const FAULT_KINDS: Record<string, Fault['kind'][]> = {
  pods: ['crashloop'],
  ping: ['latency', 'down'],
  cache: ['evictions'],
  instance: ['cpu', 'status_check'],
  generic: ['errors', 'ci_failure'],
};

const FIXES: Record<Fault['kind'], Fault['fix'][]> = {
  crashloop: ['edit-configmap', 'restart-pod', 'scale'],
  latency: ['scale', 'abstain'],
  down: ['abstain', 'none', 'scale'],
  evictions: ['edit-configmap'],
  cpu: ['none', 'abstain'],
  status_check: ['none'],
  errors: ['none', 'abstain'],
  ci_failure: ['none'],
};

function genericKind(spec: ServiceSpec): Fault['kind'] | null {
  if (spec.connector === 'sentry') return 'errors';
  if (spec.connector === 'github' || spec.connector === 'gitlab') return 'ci_failure';
  return null;
}

export interface FaultRequest {
  entity?: string;
  kind?: Fault['kind'];
  fix?: Fault['fix'];
  outcome?: Fault['outcome'];
  /** Real seconds until the fault goes away on its own; null keeps it until fixed. */
  lasts?: number | null;
}

/** Starts a fault on a service of the project (a random one unless named) and opens its incident. */
export function injectFault(
  ctx: Context,
  project: Project,
  req: FaultRequest = {},
  rand = Math.random,
) {
  const specs = serviceSpecs(ctx, project).filter((s) => !s.failing);
  const busy = new Set(
    faultsOf(ctx, project.id)
      .filter((f) => f.cleared_at === null)
      .map((f) => f.entity),
  );
  const kindsOf = (s: (typeof specs)[number]) =>
    s.widget === 'generic' ? [genericKind(s) ?? 'errors'] : (FAULT_KINDS[s.widget] ?? ['errors']);
  // A requested kind picks among services that can have it, so a crash loop never lands on a ping.
  const candidates = req.entity
    ? specs.filter((s) => s.entity === req.entity)
    : specs.filter(
        (s) =>
          !busy.has(s.entity) &&
          (s.widget !== 'generic' || genericKind(s)) &&
          (!req.kind || (kindsOf(s) as string[]).includes(req.kind)),
      );
  const spec = candidates[Math.floor(rand() * candidates.length)];
  if (!spec) return null;
  const kinds = kindsOf(spec);
  const kind = req.kind ?? kinds[Math.floor(rand() * kinds.length)]!;
  const fixes = FIXES[kind];
  const fix = req.fix ?? fixes[Math.floor(rand() * fixes.length)]!;
  const now = nowS();
  const lasts =
    req.lasts === undefined
      ? fix === 'none' || fix === 'abstain'
        ? (600 + rand() * 900) / ctx.config.speed
        : null
      : req.lasts;
  const f: Fault = {
    id: `flt_${randomHex(5)}`,
    entity: spec.entity,
    kind,
    started_at: now,
    clears_at: lasts === null ? null : now + lasts,
    cleared_at: null,
    incident_id: null,
    fix,
    outcome: req.outcome ?? (rand() < 0.75 ? 'recover' : 'rollback'),
    next_signal_at: now + DURATIONS.signalEvery / ctx.config.speed,
  };
  faultsOf(ctx, project.id).push(f);
  // Move the metrics at once so the incident's evidence shows the fault.
  metricsOf(ctx).step(project.id, [spec], [f], now);
  const inc = openIncident(ctx, project.id, f);
  emitEvents(ctx, project, inc.events);
  return inc;
}

/** One step of the simulated world for every project. */
export function tick(ctx: Context, rand = Math.random) {
  const now = nowS();
  const tickSim = (tickMs(ctx) / 1000) * ctx.config.speed;
  for (const project of listProjects(ctx)) {
    const specs = serviceSpecs(ctx, project);
    const faults = faultsOf(ctx, project.id);
    for (const f of faults) {
      if (f.cleared_at === null && f.clears_at !== null && f.clears_at <= now) f.cleared_at = now;
    }
    const samples = metricsOf(ctx).step(project.id, specs, faults, now);
    if (samples.length) publish(ctx, project, () => ({ type: 'metrics', samples }));

    for (const w of watchesOf(ctx, project.id)) {
      if (w.status === 'paused') continue;
      if (w.last_poll === null || now - w.last_poll >= w.interval / ctx.config.speed) {
        w.last_poll = Math.floor(now);
        ctx.store.changed();
      }
    }

    const fresh: SignalEvent[] = [];
    for (const f of faults) {
      if (f.cleared_at !== null || !f.incident_id || f.next_signal_at > now) continue;
      f.next_signal_at = now + DURATIONS.signalEvery / ctx.config.speed;
      const inc = storedIncidents(ctx, project.id).find((i) => i.id === f.incident_id);
      if (!inc || CLOSED.has(inc.status)) continue;
      const e = makeSignal(
        f,
        specs.find((s) => s.entity === f.entity),
        true,
      );
      addSignal(ctx, inc, e);
      fresh.push(e);
    }
    emitEvents(ctx, project, fresh);

    advanceIncidents(ctx, project.id);
    resolveCleared(ctx, project.id);

    // Drop faults that ended long ago.
    const keep = faults.filter((f) => f.cleared_at === null || now - f.cleared_at < 3600);
    if (keep.length !== faults.length) faults.splice(0, faults.length, ...keep);

    if (ctx.config.env.DEVCORE_FAULTS !== 'off') {
      const active = storedIncidents(ctx, project.id).filter((i) => !CLOSED.has(i.status)).length;
      // On average one new fault every four simulated minutes while few incidents are open.
      if (active < 3 && rand() < tickSim / 240) injectFault(ctx, project, {}, rand);
    }
  }
}

export function tickMs(ctx: Context): number {
  return Math.max(100, Math.round(5000 / ctx.config.speed));
}

/** Runs the world until the core stops; a slow rediscovery keeps every map current. */
export function startSimulation(ctx: Context) {
  let last = 0;
  const timer = setInterval(() => {
    try {
      tick(ctx);
      if (nowS() - last > 300 / ctx.config.speed) {
        last = nowS();
        for (const p of listProjects(ctx)) if (hasSnapshot(ctx, p.id)) discover(ctx, p, true, true);
      }
    } catch (err) {
      ctx.log('simulation step failed:', err);
    }
  }, tickMs(ctx));
  timer.unref();
  ctx.onShutdown(() => clearInterval(timer));
}

/** Applies the start-up knobs that change stored state. */
export function applyStartupKnobs(ctx: Context) {
  const seq = Number(ctx.config.env.DEVCORE_TAMPER_AUDIT_SEQ);
  if (Number.isInteger(seq) && seq > 0) {
    const n = tamperAudit(ctx, seq);
    ctx.log(`tampered audit entry ${seq} in ${n} ledger(s)`);
  }
  const fleet = Number(ctx.config.env.DEVCORE_WATCHED_SERVICES);
  if (Number.isInteger(fleet) && fleet > 0) {
    const n = growFleet(ctx, Math.min(fleet, MAX_FLEET));
    if (n > 0) ctx.log(`added ${n} watches to reach ${fleet} watched services`);
  }
}

/** The fleet knob's ceiling: enough for load tests, small enough to keep the state file sane. */
const MAX_FLEET = 5000;
