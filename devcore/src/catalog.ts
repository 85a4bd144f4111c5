/** The providers this core can connect to, with the credentials each needs and how they look. */

export interface AuthField {
  key: string;
  label: string;
  type: 'password' | 'textarea' | 'text' | 'url';
  required: boolean;
  placeholder?: string;
  default?: string;
  help_text?: string;
  /** How a value must look to be worth sending to the provider (not part of the record). */
  pattern?: RegExp;
  /** What the provider answers when `pattern` does not match. */
  rejection?: string;
}

export interface Provider {
  id: string;
  name: string;
  category: 'infrastructure' | 'monitoring' | 'cicd' | 'security' | 'iac';
  description: string;
  color: string;
  docs_url: string;
  read_capabilities: string[];
  write_capabilities: string[];
  supports_watch: boolean;
  auth_fields: AuthField[];
  /** Default poll interval in seconds for new watches. */
  interval: number;
}

const pw = (key: string, label: string, extra: Partial<AuthField> = {}): AuthField => ({
  key,
  label,
  type: 'password',
  required: true,
  ...extra,
});
const txt = (key: string, label: string, extra: Partial<AuthField> = {}): AuthField => ({
  key,
  label,
  type: 'text',
  required: true,
  ...extra,
});

export const PROVIDERS: Provider[] = [
  {
    id: 'aws',
    name: 'AWS',
    category: 'infrastructure',
    description: 'EC2 instances, status checks, CloudWatch metrics and alarms.',
    color: '#FF9900',
    docs_url: 'https://aws.amazon.com',
    read_capabilities: ['instance_status', 'stats', 'logs', 'watch'],
    write_capabilities: ['execute'],
    supports_watch: true,
    interval: 60,
    auth_fields: [
      txt('access_key_id', 'Access key ID', {
        placeholder: 'AKIA…',
        pattern: /^(AKIA|ASIA)[A-Z0-9]{16}$/,
        rejection:
          'AWS rejected the access key: The security token included in the request is invalid.',
      }),
      pw('secret_access_key', 'Secret access key', {
        pattern: /^[A-Za-z0-9/+=]{40}$/,
        rejection: 'AWS rejected the request signature: SignatureDoesNotMatch.',
      }),
      txt('region', 'Region', {
        required: false,
        default: 'us-east-1',
        pattern: /^[a-z]{2}(-[a-z]+)+-\d$/,
      }),
    ],
  },
  {
    id: 'azure',
    name: 'Azure',
    category: 'infrastructure',
    description: 'Virtual machine power state and Azure Monitor CPU.',
    color: '#0078D4',
    docs_url: 'https://azure.microsoft.com',
    read_capabilities: ['instance_status', 'stats', 'watch'],
    write_capabilities: [],
    supports_watch: true,
    interval: 60,
    auth_fields: [
      txt('tenant_id', 'Tenant ID', {
        placeholder: '00000000-0000-0000-0000-000000000000',
        pattern: /^[0-9a-f-]{36}$/i,
      }),
      txt('client_id', 'Client ID', { pattern: /^[0-9a-f-]{36}$/i }),
      pw('client_secret', 'Client secret', {
        pattern: /^.{16,}$/,
        rejection: 'Azure AD refused the sign-in: AADSTS7000215 Invalid client secret provided.',
      }),
      txt('subscription_id', 'Subscription ID', { pattern: /^[0-9a-f-]{36}$/i }),
    ],
  },
  {
    id: 'gcp',
    name: 'Google Cloud',
    category: 'infrastructure',
    description: 'Compute Engine instance state and Cloud Monitoring CPU.',
    color: '#4285F4',
    docs_url: 'https://cloud.google.com',
    read_capabilities: ['instance_status', 'stats', 'watch'],
    write_capabilities: [],
    supports_watch: true,
    interval: 60,
    auth_fields: [
      txt('project_id', 'Project ID', {
        placeholder: 'acme-prod',
        pattern: /^[a-z][a-z0-9-]{4,28}[a-z0-9]$/,
      }),
      {
        key: 'service_account_json',
        label: 'Service account key (JSON)',
        type: 'textarea',
        required: true,
        placeholder: '{ "type": "service_account", … }',
        help_text:
          'A key for a service account with the Compute Viewer and Monitoring Viewer roles.',
        pattern: /"type"\s*:\s*"service_account"/,
        rejection:
          'Google rejected the key: invalid_grant (the JSON is not a service account key).',
      },
    ],
  },
  {
    id: 'kubernetes',
    name: 'Kubernetes',
    category: 'infrastructure',
    description: 'Pods, restarts, CPU and memory per namespace.',
    color: '#326CE5',
    docs_url: 'https://kubernetes.io',
    read_capabilities: ['watch', 'logs', 'stats', 'state'],
    write_capabilities: ['execute', 'apply_fix', 'rollback'],
    supports_watch: true,
    interval: 15,
    auth_fields: [
      {
        key: 'kubeconfig',
        label: 'Kubeconfig',
        type: 'textarea',
        required: true,
        placeholder: 'apiVersion: v1\nkind: Config\n…',
        help_text:
          'Use a context with read access and, for fixes, rights on Deployments and ConfigMaps.',
        pattern: /apiVersion:\s*v1[\s\S]*clusters:/,
        rejection: 'The cluster refused the kubeconfig: Unauthorized (no usable context or token).',
      },
      txt('context', 'Context', {
        required: false,
        help_text: 'Leave empty to use the current context.',
      }),
    ],
  },
  {
    id: 'vercel',
    name: 'Vercel',
    category: 'cicd',
    description: 'Deployments and build logs of your Vercel projects.',
    color: '#EDEDED',
    docs_url: 'https://vercel.com',
    read_capabilities: ['deploy_state', 'build_logs', 'watch'],
    write_capabilities: ['redeploy', 'rollback'],
    supports_watch: true,
    interval: 60,
    auth_fields: [
      pw('token', 'Access token', {
        pattern: /^[A-Za-z0-9]{24}$/,
        rejection: 'Vercel answered 403: the token is invalid or expired.',
      }),
      txt('team_id', 'Team ID', { required: false, placeholder: 'team_…' }),
    ],
  },
  {
    id: 'railway',
    name: 'Railway',
    category: 'cicd',
    description: 'Service deployments and their logs on Railway.',
    color: '#A259FF',
    docs_url: 'https://railway.com',
    read_capabilities: ['deploy_state', 'logs', 'watch'],
    write_capabilities: ['redeploy'],
    supports_watch: true,
    interval: 60,
    auth_fields: [
      pw('token', 'API token', {
        pattern: /^[0-9a-f-]{36}$/i,
        rejection: 'Railway answered: Not Authorized (the token was not accepted).',
      }),
    ],
  },
  {
    id: 'supabase',
    name: 'Supabase',
    category: 'infrastructure',
    description: 'Health of database, auth, storage and realtime.',
    color: '#3ECF8E',
    docs_url: 'https://supabase.com',
    read_capabilities: ['service_health', 'services', 'watch'],
    write_capabilities: [],
    supports_watch: true,
    interval: 60,
    auth_fields: [
      pw('access_token', 'Personal access token', {
        placeholder: 'sbp_…',
        pattern: /^sbp_[0-9a-f]{40}$/,
        rejection: 'Supabase answered 401: the access token is not valid.',
      }),
    ],
  },
  {
    id: 'redis',
    name: 'Redis',
    category: 'infrastructure',
    description: 'Memory pressure, evictions, clients and replication.',
    color: '#DC382D',
    docs_url: 'https://redis.io',
    read_capabilities: ['info', 'memory', 'replication', 'stats', 'watch'],
    write_capabilities: [],
    supports_watch: true,
    interval: 30,
    auth_fields: [
      txt('url', 'Connection URL', {
        placeholder: 'rediss://default:…@cache.internal:6379',
        pattern: /^rediss?:\/\/\S+$/,
        rejection: 'Redis refused the connection: WRONGPASS invalid username-password pair.',
      }),
    ],
  },
  {
    id: 'github',
    name: 'GitHub',
    category: 'cicd',
    description: 'Deploys, workflow runs and pull requests.',
    color: '#E6EDF3',
    docs_url: 'https://github.com',
    read_capabilities: ['repo', 'workflow_logs', 'check_runs', 'deploy_state', 'watch'],
    write_capabilities: ['open_pr', 're_run_job'],
    supports_watch: true,
    interval: 60,
    auth_fields: [
      pw('token', 'Personal access token', {
        placeholder: 'github_pat_…',
        help_text: 'Fine-grained token with read access to contents, actions and pull requests.',
        pattern: /^(ghp_[A-Za-z0-9]{36}|github_pat_[A-Za-z0-9_]{22,})$/,
        rejection: 'GitHub answered 401: Bad credentials.',
      }),
    ],
  },
  {
    id: 'gitlab',
    name: 'GitLab',
    category: 'cicd',
    description: 'Pipelines, failed jobs and merge requests.',
    color: '#FC6D26',
    docs_url: 'https://gitlab.com',
    read_capabilities: ['repo', 'pipeline_logs', 'jobs', 'watch'],
    write_capabilities: ['open_mr', 're_run_job'],
    supports_watch: true,
    interval: 60,
    auth_fields: [
      pw('token', 'Access token', {
        placeholder: 'glpat-…',
        pattern: /^glpat-[A-Za-z0-9_-]{20}$/,
        rejection: 'GitLab answered 401: invalid_token.',
      }),
      txt('url', 'GitLab URL', {
        required: false,
        default: 'https://gitlab.com',
        pattern: /^https:\/\/\S+$/,
      }),
    ],
  },
  {
    id: 'datadog',
    name: 'Datadog',
    category: 'monitoring',
    description: 'Monitor state and metric spikes.',
    color: '#632CA6',
    docs_url: 'https://www.datadoghq.com',
    read_capabilities: ['monitor_state', 'stats', 'watch'],
    write_capabilities: ['mute_monitor', 'create_monitor'],
    supports_watch: true,
    interval: 60,
    auth_fields: [
      pw('api_key', 'API key', {
        pattern: /^[0-9a-f]{32}$/,
        rejection: 'Datadog answered 403: API key is invalid.',
      }),
      pw('app_key', 'Application key', {
        pattern: /^[0-9a-f]{40}$/,
        rejection: 'Datadog answered 403: Application key is invalid.',
      }),
      txt('site', 'Site', { required: false, default: 'datadoghq.com' }),
    ],
  },
  {
    id: 'grafana',
    name: 'Grafana',
    category: 'monitoring',
    description: 'Alert rules and annotations.',
    color: '#F46800',
    docs_url: 'https://grafana.com',
    read_capabilities: ['alert_state', 'annotations', 'watch'],
    write_capabilities: ['silence_alert'],
    supports_watch: true,
    interval: 60,
    auth_fields: [
      txt('url', 'Grafana URL', {
        placeholder: 'https://grafana.acme.example',
        pattern: /^https?:\/\/\S+$/,
      }),
      pw('token', 'Service account token', {
        placeholder: 'glsa_…',
        pattern: /^glsa_[A-Za-z0-9_]{20,}$/,
        rejection: 'Grafana answered 401: invalid API key.',
      }),
    ],
  },
  {
    id: 'runpod',
    name: 'RunPod',
    category: 'infrastructure',
    description: 'GPU pod state and logs, read during diagnosis.',
    color: '#7C4DFF',
    docs_url: 'https://www.runpod.io',
    read_capabilities: ['instance_status', 'logs'],
    write_capabilities: [],
    supports_watch: false,
    interval: 0,
    auth_fields: [
      pw('api_key', 'API key', {
        pattern: /^[A-Z0-9]{32,}$/,
        rejection: 'RunPod answered 401: the API key is not valid.',
      }),
      {
        key: 'ssh_key',
        label: 'SSH private key',
        type: 'textarea',
        required: false,
        help_text: 'Only for the read-only host probe.',
        pattern: /-----BEGIN [A-Z ]*PRIVATE KEY-----/,
      },
    ],
  },
  {
    id: 'pagerduty',
    name: 'PagerDuty',
    category: 'monitoring',
    description: 'Incidents, on-calls and service dependencies.',
    color: '#06AC38',
    docs_url: 'https://www.pagerduty.com',
    read_capabilities: ['incident_state', 'oncalls', 'service_dependencies', 'watch'],
    write_capabilities: [
      'acknowledge_incident',
      'resolve_incident',
      'trigger_event',
      'page_oncall',
    ],
    supports_watch: true,
    interval: 60,
    auth_fields: [
      pw('api_key', 'REST API key', {
        pattern: /^[A-Za-z0-9+_-]{20}$/,
        rejection: 'PagerDuty answered 401: Invalid API key.',
      }),
      txt('from_email', 'Requester email', { required: false, placeholder: 'ops@acme.example' }),
    ],
  },
  {
    id: 'sentry',
    name: 'Sentry',
    category: 'monitoring',
    description: 'New and regressing errors and who they hit.',
    color: '#8D6FD1',
    docs_url: 'https://sentry.io',
    read_capabilities: ['issues', 'latest_event', 'watch'],
    write_capabilities: [],
    supports_watch: true,
    interval: 60,
    auth_fields: [
      pw('token', 'Auth token', {
        placeholder: 'sntrys_…',
        pattern: /^(sntrys_[A-Za-z0-9_=]{20,}|[0-9a-f]{64})$/,
        rejection: 'Sentry answered 401: Invalid token.',
      }),
      txt('organization', 'Organization slug', { placeholder: 'acme', pattern: /^[a-z0-9-]+$/ }),
    ],
  },
  {
    id: 'uptimerobot',
    name: 'UptimeRobot',
    category: 'monitoring',
    description: 'Direct probes plus your UptimeRobot monitors.',
    color: '#3BD671',
    docs_url: 'https://uptimerobot.com',
    read_capabilities: ['fetch_monitors', 'check_uptime', 'get_response_time', 'watch'],
    write_capabilities: ['pause_monitor', 'resume_monitor', 'create_monitor'],
    supports_watch: true,
    interval: 30,
    auth_fields: [
      pw('api_key', 'Main API key', {
        required: false,
        placeholder: 'u1234567-…',
        help_text: 'Optional: without it Tovra still probes your URLs directly.',
        pattern: /^u\d{5,}-[0-9a-f]{20,}$/,
        rejection: 'UptimeRobot answered: api_key is wrong.',
      }),
    ],
  },
  {
    id: 'snyk',
    name: 'Snyk',
    category: 'security',
    description: 'Vulnerability findings per project.',
    color: '#8F86E6',
    docs_url: 'https://snyk.io',
    read_capabilities: ['project_issue_state', 'issues'],
    write_capabilities: ['ignore_issue'],
    supports_watch: true,
    interval: 3600,
    auth_fields: [
      pw('token', 'API token', {
        pattern: /^[0-9a-f-]{36}$/i,
        rejection: 'Snyk answered 401: the token is not authorised.',
      }),
      txt('org_id', 'Organization ID', { pattern: /^[0-9a-f-]{36}$/i }),
    ],
  },
  {
    id: 'gitleaks',
    name: 'Gitleaks',
    category: 'security',
    description: 'Secret scan over a repository checkout.',
    color: '#D14836',
    docs_url: 'https://gitleaks.io',
    read_capabilities: ['secret_scan'],
    write_capabilities: [],
    supports_watch: true,
    interval: 3600,
    auth_fields: [
      txt('binary', 'gitleaks binary', {
        required: false,
        default: 'gitleaks',
        help_text: 'Path to the gitleaks executable on the watcher.',
      }),
    ],
  },
  {
    id: 'terraform',
    name: 'Terraform',
    category: 'iac',
    description: 'State, plans and drift.',
    color: '#7B42BC',
    docs_url: 'https://www.terraform.io',
    read_capabilities: ['state', 'drift'],
    write_capabilities: ['init', 'apply'],
    supports_watch: true,
    interval: 600,
    auth_fields: [
      pw('token', 'Terraform Cloud token', {
        required: false,
        help_text: 'Only for remote state in Terraform Cloud.',
        pattern: /^[A-Za-z0-9]{14}\.atlasv1\.[A-Za-z0-9]{20,}$/,
        rejection: 'Terraform Cloud answered 401: unauthorized.',
      }),
    ],
  },
];

export function provider(id: string): Provider | undefined {
  return PROVIDERS.find((p) => p.id === id);
}
