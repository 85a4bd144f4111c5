/** The settings panels' rules, free of the view layer. */
import { own } from '../../core/own';
import type { Model, PermissionMode, TestResult } from './schema';

// --- watching ---------------------------------------------------------------------------------

export const MIN_POLL_INTERVAL = 5;

/**
 * The interval "Save" would send: the typed number when it is at least 5 seconds and differs
 * from the saved one, else nothing (the button stays disabled). Fractions go as typed; what the
 * core makes of them is its own matter.
 */
export function pollIntervalToSave(entry: string, saved: number): number | undefined {
  const typed = entry.trim();
  if (typed === '') return undefined;
  const n = Number(typed);
  if (!Number.isFinite(n) || n < MIN_POLL_INTERVAL || n === saved) return undefined;
  return n;
}

// --- autonomy ---------------------------------------------------------------------------------

export function modeLabel(mode: PermissionMode): string {
  return mode.label || mode.name || mode.id;
}

export function modeDescription(mode: PermissionMode): string {
  return mode.desc || mode.description;
}

// --- alerting ---------------------------------------------------------------------------------

export const ALERT_FIELDS = [
  { key: 'slack_webhook', label: 'Slack webhook URL' },
  { key: 'discord_webhook', label: 'Discord webhook URL' },
  { key: 'pagerduty_key', label: 'PagerDuty routing key' },
] as const;

export type AlertKey = (typeof ALERT_FIELDS)[number]['key'];
export type AlertEntries = Record<AlertKey, string>;
export type AlertingPatch = Partial<AlertEntries>;

export const NO_ALERT_ENTRIES: AlertEntries = {
  slack_webhook: '',
  discord_webhook: '',
  pagerduty_key: '',
};

/**
 * What "Save" sends: only the fields typed into, so an empty field keeps its saved value on the
 * core. Spaces around a pasted value are not part of it. Nothing when every field is empty.
 */
export function alertingPatch(entries: AlertEntries): AlertingPatch | undefined {
  const patch: AlertingPatch = {};
  for (const { key } of ALERT_FIELDS) {
    const typed = entries[key].trim();
    if (typed !== '') patch[key] = typed;
  }
  return Object.keys(patch).length > 0 ? patch : undefined;
}

/** The core's display form of a saved value marked as saved, or "not set". */
export function alertPlaceholder(display: string): string {
  return display ? `${display} (saved)` : 'not set';
}

// --- inference --------------------------------------------------------------------------------

const PROVIDER_NAMES: Readonly<Record<string, string>> = { deepseek: 'DeepSeek', kimi: 'Kimi' };

export function providerName(id: string): string {
  return own(PROVIDER_NAMES, id) ?? id;
}

/**
 * "$12.34" for 12340 credits (1000 credits are one dollar), rounded to the cent in whole numbers
 * so 12345 credits read $12.35 rather than a float's $12.34; nothing when the balance is unknown.
 */
export function balanceText(credits: number | undefined): string | undefined {
  if (credits === undefined || !Number.isFinite(credits)) return undefined;
  const cents = Math.round(Math.abs(credits) / 10);
  const sign = credits < 0 && cents > 0 ? '-' : '';
  return `${sign}$${Math.floor(cents / 100)}.${String(cents % 100).padStart(2, '0')}`;
}

/**
 * The test result that belongs to `model`: one naming its role, or, for a result without a role,
 * one from its provider. Matching by role keeps two models of one provider apart.
 */
export function resultFor(model: Model, results: readonly TestResult[]): TestResult | undefined {
  return results.find((r) => (r.role ? r.role === model.role : r.provider === model.provider));
}

export type ModelState =
  | { kind: 'working'; seconds: number }
  | { kind: 'failed'; error: string }
  | { kind: 'key-set' }
  | { kind: 'no-key'; keyEnv: string };

export function modelState(model: Model, results: readonly TestResult[]): ModelState {
  if (!model.configured) return { kind: 'no-key', keyEnv: model.key_env };
  const result = resultFor(model, results);
  if (!result) return { kind: 'key-set' };
  return result.ok
    ? { kind: 'working', seconds: result.seconds }
    : { kind: 'failed', error: result.error };
}

/** Seconds as the core measured them, without a float's long tail. */
export function secondsText(seconds: number): string {
  return `${Math.round(seconds * 100) / 100}s`;
}

/** "Test both models" needs at least one model with its key set. */
export function canTestModels(models: readonly Model[]): boolean {
  return models.some((m) => m.configured);
}

// --- ask ----------------------------------------------------------------------------------------

const PROGRESS_VERBS = ['Reading', 'Checking', 'Opening'];

/** A tool's progress label as a thing it can read: "Reading the code map" → "the code map". */
export function readableTool(progressLabel: string): string {
  const space = progressLabel.indexOf(' ');
  if (space < 0) return progressLabel;
  return PROGRESS_VERBS.includes(progressLabel.slice(0, space))
    ? progressLabel.slice(space + 1)
    : progressLabel;
}

export function savedConversationsLine(n: number): string {
  return `${n} saved ${n === 1 ? 'conversation' : 'conversations'}, kept on this core and visible only inside this project.`;
}

// --- about --------------------------------------------------------------------------------------

/** A browser view's core is the page's own origin, so its connection has no address. */
export function coreAddress(url: string | undefined): string {
  return url || 'this browser origin';
}
