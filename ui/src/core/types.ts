import * as v from 'valibot';
import { maybeText, num, optList, optTime, text } from './schema';

/** Address and tokens of one Tovra core. `url` is empty in a browser view: the page's own origin. */
export interface CoreConnection {
  url: string;
  token: string;
  reviewToken?: string;
}

export const ProjectWatcher = v.object({
  kind: text,
  node_id: v.nullish(v.string(), null),
});
export type ProjectWatcher = v.InferOutput<typeof ProjectWatcher>;

/**
 * A project as GET /api/projects lists it. Fields this UI does not read are kept as they came:
 * a new watcher node receives the whole record.
 */
export const Project = v.looseObject({
  id: text,
  name: text,
  domains: optList(text),
  repos: optList(text),
  namespaces: optList(text),
  watcher: v.nullish(ProjectWatcher),
});
export type Project = v.InferOutput<typeof Project>;

/** The core that serves the selected project and the `project_id` value that core expects. */
export interface ProjectScope {
  core: CoreConnection;
  projectParam: string;
}

/** One live event; fields beyond these belong to the screens that show them and pass through. */
export const LiveEvent = v.looseObject({
  project_id: maybeText,
  severity: maybeText,
  connector: maybeText,
  summary: maybeText,
  timestamp: optTime,
  event_id: maybeText,
});
export type LiveEvent = v.InferOutput<typeof LiveEvent>;

/** One live metric sample of a "metrics" message. */
export const MetricSample = v.object({
  entity: text,
  metric: text,
  unit: maybeText,
  value: num,
  ts: num,
});
export type MetricSample = v.InferOutput<typeof MetricSample>;

export interface MetricsMessage {
  type: 'metrics';
  project_id?: string;
  samples: MetricSample[];
}
