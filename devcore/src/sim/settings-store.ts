import type { Context } from '../context.js';

/** Preferences of this core (one record per core, not per project). */
export interface CoreSettings {
  poll_interval: number;
  permission_mode: string;
  slack_webhook: string;
  discord_webhook: string;
  pagerduty_key: string;
}

export const PERMISSION_MODES = [
  { id: 'observe', label: 'Watch only', desc: 'Diagnose and explain, never propose a change.' },
  {
    id: 'propose',
    label: 'Propose fixes',
    desc: 'Propose a fix with its exact plan; nothing runs until you approve it.',
  },
  {
    id: 'prepare',
    label: 'Prepare low-risk fixes',
    desc: 'Also freeze the plan of a low-risk fix for review at once, so approving takes one click.',
  },
];

export function simSettings(ctx: Context): CoreSettings {
  return ctx.store.section<CoreSettings>('settings', () => ({
    poll_interval: 30,
    permission_mode: 'propose',
    slack_webhook: '',
    discord_webhook: '',
    pagerduty_key: '',
  }));
}

/** The hosted-service connection of this core. */
export interface CloudState {
  configured: boolean;
  balance_credits: number | null;
}

export function cloudState(ctx: Context): CloudState {
  return ctx.store.section<CloudState>('cloud', () => ({
    configured: ctx.config.env.DEVCORE_CLOUD !== 'off',
    balance_credits: 12340,
  }));
}

/** Whether Tovra Cloud is set up on this core (outside watching and map grouping need it). */
export function cloudAvailable(ctx: Context): boolean {
  return cloudState(ctx).configured;
}
