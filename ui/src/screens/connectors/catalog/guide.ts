import type { ConnectorRecord, GuideRow } from './types';

/** Used wherever a provider has no guide row, or its guide interval is 0. */
export const FALLBACK_INTERVAL = 60;

/** Fixed per-provider guide, keyed by provider id. */
export const PROVIDER_GUIDE: Readonly<Record<string, GuideRow>> = {
  aws: {
    how: 'Tovra reads EC2 instance state, status checks and CloudWatch metrics, and lists CloudWatch alarms that are firing. It can restart or stop an instance, but only after you approve the exact plan.',
    target: 'EC2 instance ID, or cloudwatch:alarms for every alarm in the account',
    example: 'i-0a1b2c3d4e5f67890',
    interval: 60,
    metrics: ['CPU %', 'Network in/out', 'Status checks', 'Alarms firing'],
    note: 'CloudWatch publishes EC2 basics every 5 minutes, so CPU updates at that pace.',
  },
  azure: {
    how: 'Tovra reads virtual machine power state and Azure Monitor CPU through the az CLI, scoped to the subscription you connect.',
    target: 'VM name',
    example: 'web-vm-1',
    interval: 60,
    metrics: ['VM state', 'CPU %'],
  },
  gcp: {
    how: 'Tovra reads Compute Engine instance state and Cloud Monitoring CPU for the project you connect.',
    target: 'Instance name',
    example: 'web-1',
    interval: 60,
    metrics: ['Instance state', 'CPU %'],
  },
  kubernetes: {
    how: 'Tovra lists pods in each namespace you watch, classifies CrashLoopBackOff, OOMKilled, image-pull and stuck-pending pods, and reads CPU and memory when metrics-server is installed.',
    target: 'namespace/* for a whole namespace, or namespace/pod for one pod',
    example: 'shop/*',
    interval: 15,
    metrics: ['Pods ready / total', 'Restarts', 'CPU', 'Memory'],
  },
  vercel: {
    how: 'Tovra watches deployment state and build logs for a Vercel project, and can redeploy or roll back after your approval.',
    target: 'Project ID or name',
    example: 'prj_abc123',
    interval: 60,
    metrics: ['Latest deployment state'],
  },
  railway: {
    how: 'Tovra watches service deployments on Railway and reads their logs.',
    target: 'Service name',
    example: 'api',
    interval: 60,
    metrics: ['Latest deployment state'],
  },
  supabase: {
    how: 'Tovra checks the health of each Supabase service (database, auth, storage, realtime) for a project.',
    target: 'Project reference',
    example: 'abcdefghijklmnop',
    interval: 60,
    metrics: ['Service health'],
  },
  redis: {
    how: 'Tovra reads INFO from your Redis instance: memory pressure, evictions, client counts and replication state.',
    target: 'Any label for this instance',
    example: 'cache',
    interval: 30,
    metrics: ['Memory ratio', 'Connected clients', 'Evicted keys', 'Rejected connections'],
  },
  github: {
    how: 'Tovra reads deploys, workflow runs and failed job logs to link incidents to the change that caused them, and can open a fix branch and pull request for your review.',
    target: 'owner/repo',
    example: 'acme/storefront',
    interval: 60,
    metrics: ['Workflow run state'],
  },
  gitlab: {
    how: 'Tovra reads pipelines and failed job logs, and can open a merge request with a fix for your review.',
    target: 'namespace/project',
    example: 'acme/storefront',
    interval: 60,
    metrics: ['Pipeline state'],
  },
  datadog: {
    how: 'Tovra reads monitor state and metric spikes, and can mute a monitor after your approval.',
    target: 'Monitor ID',
    example: '1234567',
    interval: 60,
    metrics: ['Monitor state', 'Metric spikes'],
  },
  grafana: {
    how: 'Tovra reads alert rules and annotations from a Grafana instance, and can silence an alert after your approval.',
    target: 'Dashboard UID',
    example: 'abcd1234',
    interval: 60,
    metrics: ['Alert state', 'Active alerts'],
  },
  runpod: {
    how: "Tovra reads a RunPod GPU pod's state and logs, and runs one fixed, read-only probe over SSH that compares the host (driver, CUDA, image torch) with the deployed app. It cannot change the pod; fixes arrive as reviewable pull requests.",
    target: 'Pod ID',
    example: 'abc123xyz',
    interval: 0,
    metrics: ['Pod state'],
    note: 'Used during CI and incident diagnosis; it is not polled.',
  },
  pagerduty: {
    how: 'Tovra reads incidents, on-calls and service dependencies, and can acknowledge or resolve an incident after your approval.',
    target: 'Service ID',
    example: 'PABC123',
    interval: 60,
    metrics: ['Open incidents'],
  },
  sentry: {
    how: 'Tovra reads new and regressing error issues and where affected users are, and uses them as evidence when diagnosing.',
    target: 'Project slug',
    example: 'storefront-web',
    interval: 60,
    metrics: ['Unresolved errors per hour'],
  },
  uptimerobot: {
    how: 'Tovra probes each URL directly every few seconds and, with an API key, also reads your UptimeRobot monitors for response times and 24-hour, 7-day and 30-day uptime.',
    target: 'URL to probe, or a monitor name',
    example: 'https://shop.example.com/health',
    interval: 30,
    metrics: ['Response time', 'Status code', 'Up / down', 'Uptime %'],
  },
  snyk: {
    how: 'Tovra reads vulnerability findings for a Snyk project and can ignore a finding for a set time after your approval.',
    target: 'Project ID',
    example: '8e0f…',
    interval: 3600,
    metrics: ['Open issues'],
  },
  gitleaks: {
    how: 'Tovra runs a secret scan over a repository checkout and reports findings without ever printing the secret itself.',
    target: 'Path to a checkout',
    example: '/srv/app',
    interval: 3600,
    metrics: ['Findings'],
  },
  terraform: {
    how: 'Tovra reads Terraform state and plans to detect drift, and can run a plan or apply after your approval.',
    target: 'Working directory',
    example: '/srv/infra',
    interval: 600,
    metrics: ['Drift status'],
  },
};

/** Category keys in display order, with their labels. */
export const CATEGORIES: ReadonlyArray<{ key: string; label: string }> = [
  { key: 'infrastructure', label: 'Infrastructure' },
  { key: 'monitoring', label: 'Monitoring' },
  { key: 'cicd', label: 'Code & CI' },
  { key: 'security', label: 'Security' },
  { key: 'iac', label: 'Infrastructure as code' },
];

export const READ_CAPABILITY_LABELS: Readonly<Record<string, string>> = {
  instance_status: 'Instance status',
  logs: 'Logs',
  watch: 'Live watch',
  stats: 'Metrics',
  build_logs: 'Build logs',
  deploy_state: 'Deploy state',
  workflow_logs: 'Workflow logs',
  repo: 'Repository',
  check_runs: 'Check runs',
  pipeline_logs: 'Pipeline logs',
  jobs: 'CI jobs',
  monitor_state: 'Monitor state',
  alert_state: 'Alert state',
  annotations: 'Annotations',
  fetch_monitors: 'Monitors',
  get_response_time: 'Response time',
  incident_state: 'Incident state',
  oncalls: 'On-call',
  service_dependencies: 'Service dependencies',
  issues: 'Issues',
  latest_event: 'Latest event',
  info: 'Server info',
  memory: 'Memory',
  replication: 'Replication',
  secret_scan: 'Secret scan',
  project_issue_state: 'Project issues',
  state: 'State',
  drift: 'Drift',
  service_health: 'Service health',
  services: 'Services',
  check_uptime: 'Uptime',
};

export const WRITE_CAPABILITY_LABELS: Readonly<Record<string, string>> = {
  execute: 'Run an action',
  mute_monitor: 'Mute a monitor',
  alert: 'Send an alert',
  open_pr: 'Open a pull request',
  re_run_job: 'Re-run a job',
  apply_fix: 'Apply a fix',
  open_mr: 'Open a merge request',
  redeploy: 'Redeploy',
  rollback: 'Roll back',
  pause_monitor: 'Pause a monitor',
  silence_alert: 'Silence an alert',
  acknowledge_incident: 'Acknowledge an incident',
  resolve_incident: 'Resolve an incident',
  trigger_event: 'Trigger an event',
  page_oncall: 'Page on-call',
  ignore_issue: 'Ignore an issue',
  apply: 'Apply a plan',
  init: 'Initialise',
  create_monitor: 'Create a monitor',
  resume_monitor: 'Resume a monitor',
};

// Own-property lookups only: ids like "constructor" must not reach Object.prototype.
function own<T>(table: Readonly<Record<string, T>>, key: string): T | undefined {
  return Object.prototype.hasOwnProperty.call(table, key) ? table[key] : undefined;
}

/** The guide row of a provider id, or undefined for a provider the UI does not know. */
export function guideFor(id: string): GuideRow | undefined {
  return own(PROVIDER_GUIDE, id);
}

/** "How it works": the guide's text, else the record's own description. */
export function howText(record: Pick<ConnectorRecord, 'id' | 'description'>): string {
  return guideFor(record.id)?.how ?? record.description;
}

/** Default poll interval: the guide's, or 60 s when there is no row or its interval is 0. */
export function defaultInterval(id: string): number {
  const interval = guideFor(id)?.interval;
  return interval ? interval : FALLBACK_INTERVAL;
}

export function categoryLabel(key: string): string {
  return CATEGORIES.find((c) => c.key === key)?.label ?? key;
}

function fallbackLabel(key: string): string {
  return key.replaceAll('_', ' ');
}

export function readCapabilityLabel(key: string): string {
  return own(READ_CAPABILITY_LABELS, key) ?? fallbackLabel(key);
}

export function writeCapabilityLabel(key: string): string {
  return own(WRITE_CAPABILITY_LABELS, key) ?? fallbackLabel(key);
}

/** Connected is anything but `unconfigured`; the UI draws no further distinction. */
export function isConnected(record: Pick<ConnectorRecord, 'status'>): boolean {
  return record.status !== 'unconfigured';
}
