import { pw, txt, type Provider } from './fields.js';

/** Cloud platforms and clusters. */
export const CLOUDS: Provider[] = [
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
];
