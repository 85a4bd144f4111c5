import { useCallback } from 'react';
import { coreRequest } from './request';
import type { AnySchema, Parsed } from './schema';
import { withProject } from './scope';
import { useScope } from './scopeContext';
import type { ProjectScope } from './types';

export interface ScopedRequestOptions {
  method?: string;
  body?: unknown;
  review?: boolean;
  signal?: AbortSignal;
}

export type ScopedRequest = <S extends AnySchema>(
  path: string,
  schema: S,
  options?: ScopedRequestOptions,
) => Promise<Parsed<S>>;

/** A core request for the selected project, on the core that serves it. */
export function scopedRequest<S extends AnySchema>(
  scope: ProjectScope | undefined,
  path: string,
  schema: S,
  options: ScopedRequestOptions = {},
): Promise<Parsed<S>> {
  if (!scope) return Promise.reject(new Error('No project selected'));
  return coreRequest(withProject(path, scope.projectParam), schema, {
    ...options,
    core: scope.core,
  });
}

export function useScopedRequest(): ScopedRequest {
  const scope = useScope();
  return useCallback<ScopedRequest>(
    (path, schema, options) => scopedRequest(scope, path, schema, options),
    [scope],
  );
}
