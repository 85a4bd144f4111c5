import type { Context } from '../context.js';
import { isoTs, nowS, randomHex } from '../util.js';
import type { EvidenceItem, Fault, SignalEvent } from './model.js';
import { metricsOf } from './metrics.js';
import type { ServiceSpec } from './service-specs.js';

/*
 * What a simulated fault shows: the signals the watcher reports and the evidence a diagnosis
 * cites.
 */

/** A new signal on a fault's service, as the watcher would report it. */
export function makeSignal(f: Fault, spec: ServiceSpec | undefined, follow: boolean): SignalEvent {
  const name = spec?.name ?? f.entity;
  const ts = isoTs(nowS());
  const id = `evt_${randomHex(6)}`;
  const base = { event_id: id, timestamp: ts, raw: {} as Record<string, unknown> };
  const workload = spec?.workload ?? name;
  switch (f.kind) {
    case 'crashloop':
      return follow
        ? {
            ...base,
            connector: 'kubernetes',
            severity: 'critical',
            summary: `${workload}: back-off restarting failed container (OOMKilled)`,
            raw: { reason: 'OOMKilled', namespace: name },
          }
        : {
            ...base,
            connector: 'kubernetes',
            severity: 'critical',
            summary: `${workload} pods in CrashLoopBackOff in namespace ${name}`,
            raw: { reason: 'CrashLoopBackOff', namespace: name },
          };
    case 'down':
      return {
        ...base,
        connector: spec?.connector === 'uptimerobot' ? 'uptimerobot' : 'probe',
        severity: 'critical',
        summary: `${name} is down (HTTP 502)`,
        raw: { status_code: 502, url: `https://${name}` },
      };
    case 'latency':
      return {
        ...base,
        connector: spec?.connector === 'uptimerobot' ? 'uptimerobot' : 'probe',
        severity: follow ? 'warning' : 'critical',
        summary: `${name} responds in ${(2 + Math.random()).toFixed(1)} s (p95)`,
        raw: { url: `https://${name}` },
      };
    case 'evictions':
      return {
        ...base,
        connector: 'redis',
        severity: 'critical',
        summary: `${name}: used_memory at 96% of maxmemory, evicting keys`,
        raw: { maxmemory_policy: 'allkeys-lru' },
      };
    case 'cpu':
      return {
        ...base,
        connector: 'aws',
        severity: 'warning',
        summary: `${name} CPU above 95% for 10 minutes`,
        raw: { alarm: `${name}-cpu-high`, state: 'ALARM' },
      };
    case 'status_check':
      return {
        ...base,
        connector: 'aws',
        severity: 'critical',
        summary: `${name} failed its instance status check`,
        raw: { check: 'InstanceStatus', state: 'impaired' },
      };
    case 'errors':
      return {
        ...base,
        connector: 'sentry',
        severity: 'error',
        summary: `TypeError: Cannot read properties of undefined (reading 'price') — ${Math.round(80 + Math.random() * 200)} events/h`,
        raw: { issue: `STOREFRONT-${Math.floor(3000 + Math.random() * 900)}` },
      };
    case 'ci_failure': {
      const run = 7_000_000_000 + Math.floor(Math.random() * 9_000_000);
      return {
        ...base,
        connector: 'github',
        severity: 'warning',
        summary: `Workflow "deploy" failed on main in ${name}`,
        raw: {
          run: {
            id: run,
            html_url: `https://github.com/${name}/actions/runs/${run}`,
            conclusion: 'failure',
          },
        },
      };
    }
  }
}

/** A deploy signal with a CI run link that often precedes a fault: the change that caused it. */
export function deploySignal(repo: string, workload: string): SignalEvent {
  const run = 7_100_000_000 + Math.floor(Math.random() * 9_000_000);
  return {
    event_id: `evt_${randomHex(6)}`,
    timestamp: isoTs(nowS() - 240),
    connector: 'github',
    severity: 'info',
    summary: `Deployed ${workload} from ${repo}@${randomHex(4)} (workflow "deploy" succeeded)`,
    raw: {
      run: {
        id: run,
        html_url: `https://github.com/${repo}/actions/runs/${run}`,
        conclusion: 'success',
      },
    },
  };
}

export const TITLES: Record<Fault['kind'], (n: string, w: string) => string> = {
  crashloop: (n, w) => `${w} crash-looping in ${n}`,
  down: (n) => `${n} is down`,
  latency: (n) => `${n} responding slowly`,
  evictions: (n) => `Redis ${n} evicting keys under memory pressure`,
  cpu: (n) => `${n} CPU saturated`,
  status_check: (n) => `${n} failing status checks`,
  errors: (n) => `Error spike in ${n}`,
  ci_failure: (n) => `Deploy workflow failing in ${n}`,
};

export function evidenceFor(
  ctx: Context,
  projectId: string,
  f: Fault,
  spec: ServiceSpec | undefined,
  events: SignalEvent[],
): EvidenceItem[] {
  const mm = metricsOf(ctx);
  const last = (k: string) => mm.last(projectId, f.entity, k);
  const items: EvidenceItem[] = events.map((e, i) => ({
    ref: `E${i + 1}`,
    severity: e.severity,
    ts: e.timestamp,
    source: e.connector,
    summary: e.summary,
    entity: f.entity,
    payload: JSON.stringify(e.raw, null, 2),
  }));
  const ts = isoTs(nowS());
  const add = (source: string, summary: string, payload: string, severity = 'info') =>
    items.push({
      ref: `E${items.length + 1}`,
      severity,
      ts,
      source,
      summary,
      entity: f.entity,
      payload,
    });
  switch (f.kind) {
    case 'crashloop':
      add(
        'kubernetes',
        `Pod status: ${last('pods_ready') ?? '?'}/${last('pods_total') ?? '?'} ready, ${last('restarts') ?? '?'} restarts`,
        `lastState.terminated.reason: OOMKilled\nresources.limits.memory: 512Mi\ncontainer: ${spec?.workload?.split('/')[1] ?? 'app'}`,
        'critical',
      );
      add(
        'kubernetes',
        `ConfigMap ${spec?.workload?.split('/')[1] ?? 'app'}-config`,
        'JAVA_OPTS=-Xmx480m\nCACHE_SIZE=2048\nWORKERS=4',
      );
      add(
        'kubernetes',
        'Container log tail',
        'java.lang.OutOfMemoryError: Java heap space\n\tat com.acme.cart.PriceCache.load(PriceCache.java:88)',
        'error',
      );
      break;
    case 'evictions':
      add(
        'redis',
        `INFO memory: used_memory_ratio ${(last('memory_ratio') ?? 0.96).toFixed(2)}`,
        'maxmemory:268435456\nmaxmemory_policy:allkeys-lru\nevicted_keys:' +
          (last('evicted_keys') ?? 0),
        'critical',
      );
      add(
        'kubernetes',
        `ConfigMap ${f.entity.split(':')[1]}-redis-config`,
        'maxmemory=256mb\nmaxmemory-policy=allkeys-lru',
      );
      break;
    case 'latency':
    case 'down':
      add(
        spec?.connector ?? 'probe',
        `Probe history: latency ${Math.round(last('latency_ms') ?? 0)} ms, status ${last('status_code') ?? 0}`,
        'GET / -> upstream connect error or disconnect/reset before headers',
        f.kind === 'down' ? 'critical' : 'warning',
      );
      add(
        'kubernetes',
        'Deployment shop/storefront-web: 3/3 replicas, HPA at max (3)',
        'cpu: 92% of request\nreplicas: 3\nmaxReplicas: 3',
        'warning',
      );
      break;
    case 'cpu':
    case 'status_check':
      add(
        'aws',
        `CloudWatch CPUUtilization ${Math.round(last('cpu_percent') ?? 0)}%`,
        'Namespace: AWS/EC2\nStatistic: Average\nPeriod: 300',
        'warning',
      );
      break;
    case 'errors':
      add(
        'sentry',
        'Stack trace of the newest event',
        "TypeError: Cannot read properties of undefined (reading 'price')\n  at CartSummary (app/cart/summary.tsx:41)",
        'error',
      );
      break;
    case 'ci_failure':
      add(
        'github',
        'Failed job log',
        'Error: Process completed with exit code 1.\nnpm ERR! Test failed.',
        'warning',
      );
      break;
  }
  return items;
}
