import { fakeFetch, sentBody, type Answer } from '../../testing/fakeFetch';

export interface Call {
  /** "local" for the local core (the page's origin), else the host of the core asked. */
  core: string;
  method: string;
  /** Path and query as sent. */
  path: string;
  body: unknown;
}

export type Route = (call: Call) => Answer | Promise<Answer>;

/**
 * Cores behind `fetch`: the local one (reached at the page's origin in a browser view) and any
 * other by its host, so a test sees which core each request went to. An unanswered request is a
 * 404, so forgotten routes show up.
 */
export function fakeCores(route: Route) {
  return fakeFetch((url, init): Call => {
    const full = new URL(url, 'http://local.invalid');
    return {
      core: full.host === 'local.invalid' ? 'local' : full.host,
      method: init.method ?? 'GET',
      path: decodeURIComponent(full.pathname) + full.search,
      body: sentBody(init),
    };
  }, route);
}

export const ok = (body: unknown = {}) => ({ body });
export const fail = (status: number, message: string) => ({ status, body: { message } });
