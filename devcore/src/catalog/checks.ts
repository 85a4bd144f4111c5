import { pw, txt, type Provider } from './fields.js';

/** Security scanners and infrastructure as code. */
export const CHECKS: Provider[] = [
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
