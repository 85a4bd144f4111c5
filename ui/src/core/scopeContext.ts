import { createContext, useContext } from 'react';
import type { ProjectScope } from './types';

/**
 * The current project scope, provided by the application context. It lives here so the core
 * client's hooks never reach up into the frame.
 */
export const ScopeContext = createContext<ProjectScope | undefined>(undefined);

export function useScope(): ProjectScope | undefined {
  return useContext(ScopeContext);
}
