import { vi } from 'vitest';

export interface Call {
  /** "local" for the local core (the page's origin), else the host of the core asked. */
  core: string;
  method: string;
  /** Path and query as sent. */
  path: string;
  body: unknown;
}

type Answer = { status?: number; body?: unknown } | undefined;
export type Route = (call: Call) => Answer | Promise<Answer>;

/**
 * Cores behind `fetch`: the local one (reached at the page's origin in a browser view) and any
 * other by its host, so a test sees which core each request went to. An unanswered request is a
 * 404, so forgotten routes show up.
 */
export function fakeCores(route: Route) {
  const calls: Call[] = [];
  const fetchMock = vi.fn(async (url: string, init: RequestInit = {}) => {
    const full = new URL(url, 'http://local.invalid');
    const call: Call = {
      core: full.host === 'local.invalid' ? 'local' : full.host,
      method: init.method ?? 'GET',
      path: decodeURIComponent(full.pathname) + full.search,
      body: typeof init.body === 'string' ? JSON.parse(init.body) : undefined,
    };
    calls.push(call);
    const answer = (await route(call)) ?? {
      status: 404,
      body: { message: `no route ${call.path}` },
    };
    const text = answer.body === undefined ? null : JSON.stringify(answer.body);
    return new Response(text, { status: answer.status ?? 200 });
  });
  vi.stubGlobal('fetch', fetchMock);
  return { calls, fetchMock };
}

export const ok = (body: unknown = {}) => ({ body });
export const fail = (status: number, message: string) => ({ status, body: { message } });
