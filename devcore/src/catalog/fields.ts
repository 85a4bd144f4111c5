/** What a provider asks for to connect, and how a catalog entry is written. */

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

export const pw = (key: string, label: string, extra: Partial<AuthField> = {}): AuthField => ({
  key,
  label,
  type: 'password',
  required: true,
  ...extra,
});

export const txt = (key: string, label: string, extra: Partial<AuthField> = {}): AuthField => ({
  key,
  label,
  type: 'text',
  required: true,
  ...extra,
});
