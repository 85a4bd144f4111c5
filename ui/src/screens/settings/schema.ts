/** Schemas of the settings screen's core answers and of the shell's update answers. */
import * as v from 'valibot';
import { runtimeReady } from '../../core/inference';
import {
  bool,
  looseObject,
  maybeText,
  num,
  optBool,
  optList,
  optNum,
  optText,
  text,
} from '../../core/schema';

export const PermissionMode = v.object({
  id: text,
  label: optText,
  name: optText,
  desc: optText,
  description: optText,
});
export type PermissionMode = v.InferOutput<typeof PermissionMode>;

/** GET /api/settings: one record per core. The alerting fields are display forms, never values. */
export const CoreSettings = v.object({
  poll_interval: num,
  permission_mode: optText,
  available_permission_modes: optList(PermissionMode),
  slack_webhook: optText,
  discord_webhook: optText,
  pagerduty_key: optText,
});
export type CoreSettings = v.InferOutput<typeof CoreSettings>;

export const Model = v.object({
  role: text,
  provider: text,
  model: optText,
  purpose: optText,
  configured: optBool(false),
  key_env: optText,
});
export type Model = v.InferOutput<typeof Model>;

export const InferenceAnswer = v.object({
  models: optList(Model),
  runtime_ready: runtimeReady,
  runtime_error: optText,
});
export type InferenceAnswer = v.InferOutput<typeof InferenceAnswer>;

export const TestResult = v.object({
  role: maybeText,
  provider: optText,
  ok: bool,
  seconds: v.nullish(num, 0),
  error: optText,
});
export type TestResult = v.InferOutput<typeof TestResult>;

export const TestAnswer = v.object({ results: optList(TestResult) });

/** GET /api/cloud/status, the fields read here. */
export const CloudStatus = v.object({
  configured: optBool(false),
  balance_credits: optNum(),
  error: optText,
});
export type CloudStatus = v.InferOutput<typeof CloudStatus>;

/** GET /api/settings/mcp. */
export const AssistantConnection = v.object({
  claude_code: text,
  claude_desktop: looseObject,
});
export type AssistantConnection = v.InferOutput<typeof AssistantConnection>;

/** GET /api/chat/sessions, read only to count the entries. */
export const SessionCount = v.object({ sessions: optList(v.unknown()) });

// --- the desktop shell's update commands -------------------------------------------------------

/** Result of `update_check`. */
export const UpdateInfo = v.object({
  current: text,
  version: v.nullish(v.string(), null),
  notes: v.nullish(v.string(), null),
  date: v.nullish(v.string(), null),
  /** Who installs updates of this copy: "system" (the package manager), "user", "build". */
  installKind: v.nullish(v.string()),
  /** Why an earlier run's installation did not finish, once the shell was gone. */
  lastFailure: v.nullish(v.string()),
});
export type UpdateInfo = v.InferOutput<typeof UpdateInfo>;

/** Result of `update_progress`: bytes of the current or last download. */
export const UpdateProgress = v.object({ downloaded: num, total: num });
export type UpdateProgress = v.InferOutput<typeof UpdateProgress>;
