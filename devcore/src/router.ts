import type { IncomingMessage, ServerResponse } from 'node:http';

/** A request as handlers see it: the parsed address, its path parameters and the JSON body. */
export interface Req {
  method: string;
  path: string;
  query: URLSearchParams;
  params: Record<string, string>;
  headers: IncomingMessage['headers'];
  body: unknown;
  raw: IncomingMessage;
  res: ServerResponse;
  /** Aborted when the client goes away; streams stop on it. */
  signal: AbortSignal;
}

/** What a handler answers: a JSON value (status 200), a `Reply`, or nothing when it wrote `res` itself. */
export type Handled = Reply | unknown;

export class Reply {
  constructor(
    readonly status: number,
    readonly body: unknown,
    readonly headers: Record<string, string> = {},
  ) {}
}

/** Error answered as `{message}` (and `detail` for body validation) with its status. */
export class HttpError extends Error {
  constructor(
    readonly status: number,
    message: string,
    readonly detail?: { loc: (string | number)[]; msg: string; type?: string }[],
    readonly code?: string,
  ) {
    super(message);
  }
}

export const json = (body: unknown, status = 200, headers: Record<string, string> = {}) =>
  new Reply(status, body, headers);
export const noContent = () => new Reply(204, undefined);

export type Handler = (req: Req) => Handled | Promise<Handled>;

export interface RouteOptions {
  /** Needs the review headers (`X-Tovra-Review-Request: 1` and the review token). */
  review?: boolean;
}

interface Route {
  method: string;
  parts: string[];
  handler: Handler;
  options: RouteOptions;
}

/** Route table: paths like "/api/incidents/:id/plan"; the first registered match wins. */
export class Router {
  private readonly routes: Route[] = [];

  on(method: string, path: string, handler: Handler, options: RouteOptions = {}): this {
    this.routes.push({ method, parts: split(path), handler, options });
    return this;
  }
  get(path: string, h: Handler, o?: RouteOptions) {
    return this.on('GET', path, h, o);
  }
  post(path: string, h: Handler, o?: RouteOptions) {
    return this.on('POST', path, h, o);
  }
  put(path: string, h: Handler, o?: RouteOptions) {
    return this.on('PUT', path, h, o);
  }
  patch(path: string, h: Handler, o?: RouteOptions) {
    return this.on('PATCH', path, h, o);
  }
  delete(path: string, h: Handler, o?: RouteOptions) {
    return this.on('DELETE', path, h, o);
  }

  /** The route for a method and path, or why there is none (404 unknown path, 405 wrong method). */
  match(
    method: string,
    path: string,
  ): { route: Route; params: Record<string, string> } | { status: 404 | 405 } {
    const parts = split(path);
    let pathKnown = false;
    for (const route of this.routes) {
      const params = matchParts(route.parts, parts);
      if (!params) continue;
      pathKnown = true;
      if (route.method === method) return { route, params };
    }
    return { status: pathKnown ? 405 : 404 };
  }
}

function split(path: string): string[] {
  return path.split('/').filter((p) => p !== '');
}

/** A path segment as typed; a broken percent escape is the client's fault, not a server error. */
function decodePart(part: string): string {
  try {
    return decodeURIComponent(part);
  } catch {
    throw new HttpError(400, 'The address is not valid: it has a broken percent escape.');
  }
}

function matchParts(pattern: string[], parts: string[]): Record<string, string> | null {
  const params: Record<string, string> = {};
  for (let i = 0; i < pattern.length; i++) {
    const p = pattern[i]!;
    if (p.startsWith('*')) {
      params[p.slice(1)] = parts.slice(i).map(decodePart).join('/');
      return params;
    }
    if (i >= parts.length) return null;
    if (p.startsWith(':')) params[p.slice(1)] = decodePart(parts[i]!);
    else if (p !== parts[i]) return null;
  }
  return pattern.length === parts.length ? params : null;
}
