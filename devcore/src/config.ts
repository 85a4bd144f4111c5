import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseOrigins } from './origins.js';

export const DEVCORE_VERSION = '3.1.0-dev';

/** Everything the development core is started with: the core contract plus its scenario knobs. */
export interface Config {
  port: number;
  apiToken: string;
  reviewToken: string;
  telemetry: 'on' | 'off';
  /** Folder for persisted state: the working folder the shell starts the core in. */
  dataDir: string;
  /** Built web UI served at "/" for the browser view. */
  uiDist: string;
  /** Simulated processes run this many times faster (DEVCORE_SPEED). */
  speed: number;
  /** "demo" (default) or "first-run" (no project). */
  scenario: string;
  /** Further page origins that may call this core (DEVCORE_ALLOW_ORIGINS). */
  allowOrigins: string[];
  env: NodeJS.ProcessEnv;
}

export function readConfig(argv: string[], env: NodeJS.ProcessEnv): Config {
  const i = argv.indexOf('--port');
  const port = i >= 0 ? Number(argv[i + 1]) : NaN;
  if (!Number.isInteger(port) || port < 0 || port > 65535) {
    throw new Error('usage: devcore --port <port>');
  }
  const here = path.dirname(fileURLToPath(import.meta.url));
  const speed = Number(env.DEVCORE_SPEED ?? '1');
  return {
    port,
    apiToken: env.TOVRA_API_TOKEN ?? '',
    reviewToken: env.TOVRA_REVIEW_TOKEN ?? '',
    telemetry: env.TOVRA_TELEMETRY === 'on' ? 'on' : 'off',
    dataDir: env.DEVCORE_DATA_DIR ?? process.cwd(),
    uiDist: env.DEVCORE_UI_DIST ?? path.resolve(here, '../../../ui/dist'),
    speed: Number.isFinite(speed) && speed > 0 ? speed : 1,
    scenario: env.DEVCORE_SCENARIO ?? 'demo',
    allowOrigins: parseOrigins(env.DEVCORE_ALLOW_ORIGINS),
    env,
  };
}
