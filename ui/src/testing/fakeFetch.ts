import { vi } from 'vitest';

/**
 * A fake core's answer: JSON `body` (or raw `text`) with `status`, 200 by default; an Error is a
 * request that never reached a core; undefined is a 404.
 */
export type Answer = { status?: number; body?: unknown; text?: string } | Error | undefined;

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
  const fetchMock = vi.fn(async (input: RequestInfo | URL, init: RequestInit = {}) => {
    const url = typeof input === 'string' ? input : input instanceof URL ? input.href : input.url;
    const call = toCall(url, init);
    calls.push(call);
    const answer = (await route(call)) ?? {
      status: 404,
      body: { message: `no route ${call.path}` },
    };
    if (answer instanceof Error) throw answer;
    const text = answer.text ?? (answer.body === undefined ? null : JSON.stringify(answer.body));
    return new Response(text, { status: answer.status ?? 200 });
  });
  vi.stubGlobal('fetch', fetchMock);
  return { calls, fetchMock };
}

/** A request's JSON body as the core would read it. */
export const sentBody = (init: RequestInit): unknown =>
  typeof init.body === 'string' ? JSON.parse(init.body) : undefined;

/** A request's headers as a plain record. */
export const sentHeaders = (init: RequestInit): Record<string, string> => ({
  ...(init.headers as Record<string, string>),
});
