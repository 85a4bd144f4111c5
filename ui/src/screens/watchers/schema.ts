import * as v from 'valibot';
import { bool, maybeText, optList, optNum, optText, optTime, text } from '../../core/schema';

/** Answers of the local core's node, deploy and cloud watch requests. */

export const NodeRecord = v.object({
  id: text,
  name: text,
  kind: text,
  strategy: optText,
  url: optText,
  version: optText,
  last_seen: optTime,
  status: text,
  error: optText,
});
export type NodeRecord = v.InferOutput<typeof NodeRecord>;
export const NodesAnswer = v.object({ nodes: optList(NodeRecord) });

/** A node core's address and tokens; the tokens are secrets and are never shown. */
export const NodeConnection = v.object({ url: text, api_token: text, review_token: maybeText });

export const DeployCommands = v.object({
  docker: text,
  helm: text,
  api_token: text,
  review_token: text,
});
export type DeployCommands = v.InferOutput<typeof DeployCommands>;

export const Registered = v.object({ id: text });

export const CloudAlert = v.object({ id: text, kind: text, detail: optText });
export type CloudAlert = v.InferOutput<typeof CloudAlert>;

export const CloudWatchState = v.object({
  available: bool,
  enabled: bool,
  urls: optList(text),
  last_heartbeat: optNum(),
  alerts: optList(CloudAlert),
});
export type CloudWatchState = v.InferOutput<typeof CloudWatchState>;
