import { vi } from 'vitest';

export type Answer = { status?: number; body?: unknown } | undefined;

/**
 * Fake cores behind `fetch`: `toCall` turns each request into the test's record of it, which is
 * kept in `calls` and answered by `route`. An unanswered request is a 404, so forgotten routes
 * show up as failures.
 */
export function fakeFetch<C extends { path: string }>(
  toCall: (url: string, init: RequestInit) => C,
  route: (call: C) => Answer | Promise<Answer>,
) {
  const calls: C[] = [];
  const fetchMock = vi.fn(async (url: string, init: RequestInit = {}) => {
    const call = toCall(url, init);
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

/** A request's JSON body as the core would read it. */
export const sentBody = (init: RequestInit): unknown =>
  typeof init.body === 'string' ? JSON.parse(init.body) : undefined;
