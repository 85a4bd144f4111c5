import { pw, txt, type Provider } from './fields.js';

/** Where apps, their data and their code are hosted and built. */
export const APPS_AND_CODE: Provider[] = [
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
];
