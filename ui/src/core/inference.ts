import { optBool } from './schema';

/**
 * `runtime_ready` of GET /api/inference, read by settings and the onboarding check alike. A core
 * that does not say is not taken as ready: a warning the user can check beats a promise the core
 * never made.
 */
export const RUNTIME_READY_DEFAULT = false;
export const runtimeReady = optBool(RUNTIME_READY_DEFAULT);
