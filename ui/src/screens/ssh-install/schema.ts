/** Answers of the local core's SSH requests, as the installer reads them. */

export interface HostKey {
  key_type: string;
  fingerprint: string;
}

export interface Facts {
  os: string;
  arch: string;
  mem_mb: number;
  disk_mb: number;
  /** What the server has of Docker, as text. */
  docker: string;
}

export interface Plan {
  strategy: string;
  options: string[];
  warnings: string[];
}

export interface Inspection {
  facts?: Facts;
  plan?: Plan;
  error?: string;
}

export interface ProgressEvent {
  done: false;
  step: string;
  status: string;
  detail: string;
}

export interface FinalEvent {
  done: true;
  error?: string;
  failed_step?: string;
  output?: string;
  node?: { id: string };
  warnings: string[];
}

export type InstallEvent = ProgressEvent | FinalEvent;

export interface Remedy {
  kind: string;
  strategy?: string;
  text?: string;
}

export type DoctorRead =
  | { state: 'ready'; cause: string; quotes: string[]; remedy: Remedy; output?: string }
  | { state: 'abstained'; reason: string };
