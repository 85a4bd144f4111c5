import { useCallback } from 'react';
import { coreRequest } from './request';
import { withProject } from './scope';
import { useScope } from './scopeContext';
import type { ProjectScope } from './types';

export interface ScopedRequestOptions {
  method?: string;
  body?: unknown;
  review?: boolean;
  signal?: AbortSignal;
}

export type ScopedRequest = <T>(path: string, options?: ScopedRequestOptions) => Promise<T>;

/** A core request for the selected project, on the core that serves it. */
export function scopedRequest<T>(
  scope: ProjectScope | undefined,
  path: string,
  options: ScopedRequestOptions = {},
): Promise<T> {
  if (!scope) return Promise.reject(new Error('No project selected'));
  return coreRequest<T>(withProject(path, scope.projectParam), { ...options, core: scope.core });
}

export function useScopedRequest(): ScopedRequest {
  const scope = useScope();
  return useCallback(
    <T>(path: string, options?: ScopedRequestOptions) => scopedRequest<T>(scope, path, options),
    [scope],
  );
}
