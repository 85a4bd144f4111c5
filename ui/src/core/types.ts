/** Address and tokens of one Tovra core. `url` is empty in a browser view: the page's own origin. */
export interface CoreConnection {
  url: string;
  token: string;
  reviewToken?: string;
}

export interface ProjectWatcher {
  kind: string;
  node_id: string | null;
}

export interface Project {
  id: string;
  name: string;
  domains: string[];
  repos: string[];
  namespaces: string[];
  watcher?: ProjectWatcher | null;
}

/** The core that serves the selected project and the `project_id` value that core expects. */
export interface ProjectScope {
  core: CoreConnection;
  projectParam: string;
}

export interface LiveEvent {
  project_id?: string;
  severity?: string;
  connector?: string;
  summary?: string;
  timestamp?: number | string;
  event_id?: string;
  [k: string]: unknown;
}

/** One live metric sample; the telemetry screen gives it its fields. */
export type MetricSample = { [k: string]: unknown };

export interface MetricsMessage {
  type: 'metrics';
  project_id?: string;
  samples?: MetricSample[];
  events?: LiveEvent[];
  [k: string]: unknown;
}
