/** Answers of the local core's node, deploy and cloud watch requests. */

export interface NodeRecord {
  id: string;
  name: string;
  kind: string;
  strategy: string;
  url: string;
  version: string;
  last_seen?: number | string;
  status: string;
  error: string;
}

export interface CloudAlert {
  id: string;
  kind: string;
  detail: string;
}

export interface CloudWatchState {
  available: boolean;
  enabled: boolean;
  urls: string[];
  last_heartbeat?: number;
  alerts: CloudAlert[];
}

export interface DeployCommands {
  docker: string;
  helm: string;
  api_token: string;
  review_token: string;
}
