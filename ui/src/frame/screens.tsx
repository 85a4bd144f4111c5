import { lazy, type ComponentType, type LazyExoticComponent } from 'react';
import type { ScreenProps } from './screenTypes';

type ScreenModule = { default: ComponentType<ScreenProps> };
export type ScreenComponent =
  ComponentType<ScreenProps> | LazyExoticComponent<ComponentType<ScreenProps>>;

// Graph drawing and layout are heavy: those two screens load on first use.
const LAZY = ['system-map', 'code-map'];

const eager = import.meta.glob<ScreenModule>(
  ['../screens/*/index.tsx', '!../screens/system-map/index.tsx', '!../screens/code-map/index.tsx'],
  { eager: true },
);
const deferred = import.meta.glob<ScreenModule>([
  '../screens/system-map/index.tsx',
  '../screens/code-map/index.tsx',
]);

function folderOf(key: string): string {
  return key.split('/')[2] ?? '';
}

const registry = new Map<string, ScreenComponent>();
for (const [key, mod] of Object.entries(eager)) registry.set(folderOf(key), mod.default);
for (const [key, load] of Object.entries(deferred)) registry.set(folderOf(key), lazy(load));

/** The screen in `ui/src/screens/<folder>/`, or undefined while that folder has none. */
export function screenFor(folder: string): ScreenComponent | undefined {
  return registry.get(folder);
}

export function isLazyScreen(folder: string): boolean {
  return LAZY.includes(folder);
}
