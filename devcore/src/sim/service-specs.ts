import type { Context } from '../context.js';
import { connectionsOf, watchesOf } from '../connectors.js';
import type { Project } from '../projects.js';

/*
 * What each watched service is: its kind, its widget and the metrics it reports, made up from the
 * project's domains, connections and watches.
 */

export interface MetricDef {
  name: string;
  unit: string;
  base: number;
  min: number;
  max: number;
  /** Size of one random step, relative to the base. */
  vol: number;
  integer?: boolean;
  /** Counters only ever grow. */
  counter?: boolean;
}

export interface ServiceSpec {
  entity: string;
  name: string;
  connector: string;
  kind: string;
  widget: string;
  metrics: MetricDef[];
  /** A failing watch yields no measurements. */
  failing?: boolean;
  /** Kubernetes workloads and the like that fixes act on. */
  workload?: string;
}

const m = (
  name: string,
  unit: string,
  base: number,
  min: number,
  max: number,
  vol: number,
  extra: Partial<MetricDef> = {},
): MetricDef => ({
  name,
  unit,
  base,
  min,
  max,
  vol,
  ...extra,
});

/** Stable small numbers from a text, so each service has its own character. */
function hashNum(text: string): number {
  let h = 2166136261;
  for (let i = 0; i < text.length; i++) h = Math.imul(h ^ text.charCodeAt(i), 16777619);
  return (h >>> 0) / 4294967295;
}

export function domainUrl(domain: string): { url: string; label: string } {
  const d = domain.trim();
  const url = /^https?:\/\//i.test(d) ? d : `https://${d}`;
  const label = url.replace(/^https?:\/\//i, '').replace(/\/$/, '');
  return { url, label };
}

function pingSpec(label: string, connector: string): ServiceSpec {
  const h = hashNum(label);
  return {
    entity: `ping:${label}`,
    name: label,
    connector,
    kind: 'http_probe',
    widget: 'ping',
    metrics: [
      m('up', '', 1, 0, 1, 0, { integer: true }),
      m('latency_ms', 'ms', 60 + h * 220, 8, 30000, 0.08),
      m('status_code', '', 200, 0, 599, 0, { integer: true }),
      m('uptime_24h', '%', 99.5 + h * 0.49, 0, 100, 0.0004),
      m('uptime_7d', '%', 99.7 + h * 0.29, 0, 100, 0.0001),
    ],
  };
}

const INSTANCE_NAMES: Record<string, string> = {
  'i-0a1b2c3d4e5f67890': 'web-1',
  'i-0b2c3d4e5f6a78901': 'web-2',
  'i-0f9e8d7c6b5a43210': 'worker-1',
  'i-0c3d4e5f6a7b89012': 'batch-1',
};

/** The service a watch measures, when it measures one. */
function watchSpec(connector: string, target: string): ServiceSpec | null {
  const h = hashNum(`${connector}:${target}`);
  const entity = `${connector}:${target}`;
  switch (connector) {
    case 'aws':
      if (target === 'cloudwatch:alarms') {
        return {
          entity,
          name: 'CloudWatch alarms',
          connector,
          kind: 'cloudwatch_alarms',
          widget: 'generic',
          metrics: [
            m('alarms_firing', '', 0, 0, 40, 0, { integer: true }),
            m('alarms_total', '', 14, 0, 100, 0, { integer: true }),
          ],
        };
      }
      return {
        entity,
        name: INSTANCE_NAMES[target] ?? target,
        connector,
        kind: 'ec2_instance',
        widget: 'instance',
        metrics: [
          m('cpu_percent', '%', 18 + h * 35, 0.5, 100, 0.12),
          m('network_in_bytes', 'B', 2e6 + h * 9e6, 1e4, 5e8, 0.15),
          m('network_out_bytes', 'B', 4e6 + h * 2e7, 1e4, 5e8, 0.15),
          m('status_check_failed', '', 0, 0, 2, 0, { integer: true }),
        ],
      };
    case 'azure':
    case 'gcp':
      return {
        entity,
        name: target,
        connector,
        kind: connector === 'azure' ? 'virtual_machine' : 'gce_instance',
        widget: 'instance',
        metrics: [
          m('cpu_percent', '%', 20 + h * 30, 0.5, 100, 0.12),
          m('up', '', 1, 0, 1, 0, { integer: true }),
        ],
      };
    case 'kubernetes': {
      const [ns, pod] = target.split('/');
      const total = pod === '*' ? 3 + Math.floor(h * 6) : 1;
      return {
        entity,
        name: pod === '*' ? ns! : target,
        connector,
        kind: pod === '*' ? 'namespace' : 'pod',
        widget: 'pods',
        workload: pod === '*' ? `${ns}/${WORKLOADS[ns!] ?? `${ns}-api`}` : target,
        metrics: [
          m('pods_ready', '', total, 0, total, 0, { integer: true }),
          m('pods_total', '', total, 0, 50, 0, { integer: true }),
          m('restarts', '', Math.floor(h * 4), 0, 1e6, 0, { integer: true, counter: true }),
          m('cpu_cores', 'cores', 0.3 + h * 1.6, 0.01, 64, 0.1),
          m('memory_bytes', 'B', (0.5 + h * 2.5) * 2 ** 30, 2 ** 26, 2 ** 37, 0.05),
        ],
      };
    }
    case 'redis':
      return {
        entity,
        name: target,
        connector,
        kind: 'redis',
        widget: 'cache',
        metrics: [
          m('memory_ratio', '', 0.35 + h * 0.3, 0.01, 1, 0.03),
          m('connected_clients', '', 40 + Math.floor(h * 120), 0, 10000, 0.06, { integer: true }),
          m('evicted_keys', '', 0, 0, 1e9, 0, { integer: true, counter: true }),
          m('rejected_connections', '', 0, 0, 1e9, 0, { integer: true, counter: true }),
        ],
      };
    case 'uptimerobot':
      return pingSpec(domainUrl(target).label, 'uptimerobot');
    case 'github':
    case 'gitlab':
      return {
        entity,
        name: target,
        connector,
        kind: 'repository',
        widget: 'generic',
        metrics: [
          m('failed_runs_24h', '', Math.floor(h * 2), 0, 500, 0, { integer: true }),
          m('run_duration_s', 's', 180 + h * 400, 20, 7200, 0.05),
          m('deploys_24h', '', 2 + Math.floor(h * 5), 0, 200, 0, { integer: true }),
        ],
      };
    case 'sentry':
      return {
        entity,
        name: target,
        connector,
        kind: 'sentry_project',
        widget: 'generic',
        metrics: [
          m('errors_per_hour', '', 12 + h * 40, 0, 1e6, 0.15),
          m('users_affected', '', 3 + h * 9, 0, 1e6, 0.2, { integer: true }),
        ],
      };
    case 'datadog':
      return {
        entity,
        name: `monitor ${target}`,
        connector,
        kind: 'monitor',
        widget: 'generic',
        metrics: [
          m('monitor_alerting', '', 0, 0, 1, 0, { integer: true }),
          m('metric_value', '', 120 + h * 300, 0, 1e6, 0.1),
        ],
      };
    case 'grafana':
      return {
        entity,
        name: `dashboard ${target}`,
        connector,
        kind: 'alert_rules',
        widget: 'generic',
        metrics: [
          m('active_alerts', '', 0, 0, 100, 0, { integer: true }),
          m('rules_total', '', 22, 0, 1000, 0, { integer: true }),
        ],
      };
    case 'pagerduty':
      return {
        entity,
        name: `service ${target}`,
        connector,
        kind: 'pagerduty_service',
        widget: 'generic',
        metrics: [m('open_incidents', '', 0, 0, 100, 0, { integer: true })],
      };
    case 'vercel':
    case 'railway':
      return {
        entity,
        name: target,
        connector,
        kind: 'deployment',
        widget: 'generic',
        metrics: [
          m('up', '', 1, 0, 1, 0, { integer: true }),
          m('build_duration_s', 's', 60 + h * 120, 5, 3600, 0.08),
          m('deploys_24h', '', 3, 0, 200, 0, { integer: true }),
        ],
      };
    case 'supabase':
      return {
        entity,
        name: target,
        connector,
        kind: 'supabase_project',
        widget: 'generic',
        metrics: [
          m('healthy_services', '', 4, 0, 4, 0, { integer: true }),
          m('db_connections', '', 18 + h * 30, 0, 500, 0.08, { integer: true }),
        ],
      };
    case 'snyk':
      return {
        entity,
        name: `Snyk ${target}`,
        connector,
        kind: 'snyk_project',
        widget: 'generic',
        metrics: [
          m('open_issues', '', 9 + Math.floor(h * 20), 0, 10000, 0, { integer: true }),
          m('critical_issues', '', 1, 0, 1000, 0, { integer: true }),
        ],
      };
    case 'gitleaks':
      return {
        entity,
        name: target,
        connector,
        kind: 'secret_scan',
        widget: 'generic',
        metrics: [m('findings', '', 0, 0, 10000, 0, { integer: true })],
      };
    case 'terraform':
      return {
        entity,
        name: target,
        connector,
        kind: 'terraform_workspace',
        widget: 'generic',
        metrics: [
          m('drifted_resources', '', Math.floor(h * 3), 0, 10000, 0, { integer: true }),
          m('resources', '', 140, 0, 100000, 0, { integer: true }),
        ],
      };
    default:
      return null;
  }
}

/** The main Deployment of a namespace, the one fixes act on. */
export const WORKLOADS: Record<string, string> = {
  shop: 'storefront-web',
  payments: 'checkout-api',
  default: 'app',
};

/** The services a project watches: its domains (probed directly) and every active watch. */
export function serviceSpecs(ctx: Context, project: Project): ServiceSpec[] {
  const out = new Map<string, ServiceSpec>();
  const probe = connectionsOf(ctx, project.id).uptimerobot ? 'uptimerobot' : 'probe';
  for (const d of project.domains) {
    const s = pingSpec(domainUrl(d).label, probe);
    out.set(s.entity, s);
  }
  for (const w of watchesOf(ctx, project.id)) {
    if (w.status === 'paused') continue;
    const s = watchSpec(w.connector, w.target);
    if (!s || out.has(s.entity)) continue;
    if (w.status !== 'healthy') s.failing = true;
    out.set(s.entity, s);
  }
  return [...out.values()];
}
