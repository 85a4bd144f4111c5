import type { Context } from '../context.js';
import { HttpError } from '../router.js';
import { nowS } from '../util.js';
import { faultsOf } from './incident-store.js';
import { CLOSED, type Fault, type Incident } from './model.js';

/** How long each stage of a simulated incident takes, and the timeline entries every stage writes. */

/** Simulated durations, in seconds at speed 1. */
export const DURATIONS = {
  diagnose: 6,
  execute: 8,
  verifyStep: 5,
  verifySteps: 3,
  /** Scale and ConfigMap edits are undone when the signals outlast this. */
  rollbackAfter: 300,
  signalEvery: 75,
};

export interface Timing {
  speed: number;
  /** Lifetime of a frozen plan, in real seconds. */
  planTtl: number;
}

export function timingOf(ctx: Context): Timing {
  const ttl = Number(ctx.config.env.DEVCORE_PLAN_TTL_S ?? '900');
  return { speed: ctx.config.speed, planTtl: Number.isFinite(ttl) && ttl > 0 ? ttl : 900 };
}

export const due = (ctx: Context, simSeconds: number) => nowS() + simSeconds / ctx.config.speed;

export function touch(ctx: Context, i: Incident, kind: string, text: string) {
  const now = nowS();
  i.timeline.push({ ts: Math.floor(now), kind, text });
  i.updated_at = Math.floor(now);
  ctx.store.changed();
}

export function faultOf(ctx: Context, i: Incident): Fault | undefined {
  return i._sim.fault_id
    ? faultsOf(ctx, i.project_id).find((f) => f.id === i._sim.fault_id)
    : undefined;
}

export function requireActive(i: Incident) {
  if (CLOSED.has(i.status))
    throw new HttpError(409, `Incident ${i.id} is already ${i.status.replace('_', ' ')}.`);
}
