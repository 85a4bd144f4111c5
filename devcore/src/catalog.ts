/** The providers this core can connect to, with the credentials each needs and how they look. */
import { APPS_AND_CODE } from './catalog/apps-and-code.js';
import { CHECKS } from './catalog/checks.js';
import { CLOUDS } from './catalog/clouds.js';
import type { Provider } from './catalog/fields.js';
import { MONITORING } from './catalog/monitoring.js';

export type { AuthField, Provider } from './catalog/fields.js';

/** Every provider, in the order the catalog lists them. */
export const PROVIDERS: Provider[] = [...CLOUDS, ...APPS_AND_CODE, ...MONITORING, ...CHECKS];

export function provider(id: string): Provider | undefined {
  return PROVIDERS.find((p) => p.id === id);
}
