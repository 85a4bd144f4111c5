/** One credential the provider needs, in the core's display order. */
export interface AuthField {
  key: string;
  label: string;
  /** `password`: masked one-line input; `textarea`: multi-line; anything else: plain one-line. */
  type: string;
  required: boolean;
  placeholder?: string;
  /** Hint of a one-line input without placeholder; never filled in as a value. */
  default?: string;
  help_text?: string;
}

/** A connector as the core serves it: one per provider, read-only here. */
export interface ConnectorRecord {
  id: string;
  name: string;
  category: string;
  description: string;
  color?: string;
  /** `unconfigured` means not connected; any other value means connected. */
  status: string;
  identity?: unknown;
  auth_fields: AuthField[];
  docs_url?: string;
  read_capabilities: string[];
  write_capabilities: string[];
  supports_watch: boolean;
}

/** The UI's own knowledge of a provider, which the core does not send. */
export interface GuideRow {
  how: string;
  target: string;
  example: string;
  /** Default poll interval in seconds; 0 for a provider that is not polled. */
  interval: number;
  metrics: string[];
  note?: string;
}
