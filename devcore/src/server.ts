import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import type { AddressInfo } from 'node:net';
import type { Config } from './config.js';
import type { Context } from './context.js';
import { browserViewPolicy } from './csp.js';
import { LIMITS } from './limits.js';
import { LiveHub } from './live.js';
import { lockDataFolder } from './lock.js';
import { allowOrigins, corsFor } from './origins.js';
import { sameSecret } from './secret.js';
import { HttpError, Reply, Router, type Req } from './router.js';
import { StartupError, Store, StoreWriteError } from './store.js';
import { registerAll } from './api/index.js';

const ALLOWED_HEADERS =
  'Authorization, Content-Type, X-Tovra-Review-Request, X-Tovra-Review-Token, sentry-trace, baggage';
const ALLOWED_METHODS = 'GET, POST, PUT, PATCH, DELETE, OPTIONS';

const CONTENT_TYPES: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.ico': 'image/x-icon',
  '.webp': 'image/webp',
  '.woff': 'font/woff',
  '.woff2': 'font/woff2',
};

export interface Devcore {
  server: http.Server;
  ctx: Context;
  stop(): Promise<void>;
}

/** Starts the core. Fails with a `StartupError` when its data folder or its port cannot be had. */
export async function startDevcore(config: Config): Promise<Devcore> {
  allowOrigins(config.allowOrigins);
  const log = (...args: unknown[]) => console.error('[devcore]', ...args);
  // The folder is ours alone before its state is read: two cores writing one file lose changes.
  const lock = await lockDataFolder(config.dataDir);
  let store: Store;
  try {
    store = Store.open(config.dataDir, log);
  } catch (err) {
    await lock.release();
    throw err;
  }
  const router = new Router();
  const live = new LiveHub(config.apiToken);
  const shutdown: (() => void | Promise<void>)[] = [];
  const ctx: Context = {
    config,
    router,
    store,
    live,
    onShutdown: (fn) => shutdown.push(fn),
    log,
  };
  registerAll(ctx);

  const web: WebState = { policy: '' };
  const server = http.createServer((req, res) => {
    handle(ctx, web, req, res).catch((err) => {
      ctx.log('handler failed:', err);
      if (!res.headersSent) send(res, 500, { message: 'Internal error in the development core.' });
      else res.destroy();
    });
  });
  server.on('upgrade', (req, socket, head) => live.upgrade(req, socket, head));
  try {
    await new Promise<void>((resolve, reject) => {
      server.once('error', reject);
      server.listen(config.port, '127.0.0.1', () => resolve());
    });
  } catch (err) {
    for (const fn of shutdown.reverse()) await fn();
    await lock.release();
    if ((err as NodeJS.ErrnoException).code === 'EADDRINUSE') {
      throw new StartupError(
        `Cannot listen on 127.0.0.1:${config.port}: the port is in use (EADDRINUSE).`,
      );
    }
    throw err;
  }
  const port = (server.address() as AddressInfo).port;
  try {
    web.policy = browserViewPolicy(port);
  } catch (err) {
    web.policyProblem = (err as Error).message;
    log(`the browser view is unavailable: ${web.policyProblem}`);
  }

  let stopped = false;
  return {
    server,
    ctx,
    async stop() {
      if (stopped) return;
      stopped = true;
      for (const fn of shutdown.reverse()) await fn();
      live.close();
      await store.close();
      server.closeAllConnections();
      await new Promise<void>((r) => server.close(() => r()));
      await lock.release();
    },
  };
}

/** What the browser view is served with. */
interface WebState {
  policy: string;
  /** Why there is no policy; pages are then refused rather than served without one. */
  policyProblem?: string;
}

function corsHeaders(req: http.IncomingMessage): Record<string, string> {
  return corsFor(req.headers.origin);
}

function send(
  res: http.ServerResponse,
  status: number,
  body: unknown,
  headers: Record<string, string> = {},
): void {
  if (body === undefined || status === 204) {
    res.writeHead(status, headers);
    res.end();
    return;
  }
  if (typeof body === 'string' || Buffer.isBuffer(body)) {
    res.writeHead(status, { 'Content-Type': 'text/plain; charset=utf-8', ...headers });
    res.end(body);
    return;
  }
  res.writeHead(status, { 'Content-Type': 'application/json', ...headers });
  res.end(JSON.stringify(body));
}

function tooLarge(): HttpError {
  return new HttpError(
    413,
    `The request body is too large: the development core accepts at most ${LIMITS.bodyBytes / 1024} KiB.`,
  );
}

/** The JSON body, refused with 413 as soon as it is known to pass the limit. */
async function readBody(req: http.IncomingMessage): Promise<unknown> {
  const announced = Number(req.headers['content-length'] ?? 0);
  if (announced > LIMITS.bodyBytes) throw tooLarge();
  const chunks: Buffer[] = [];
  let size = 0;
  try {
    for await (const c of req) {
      size += (c as Buffer).length;
      if (size > LIMITS.bodyBytes) throw tooLarge();
      chunks.push(c as Buffer);
    }
  } catch (err) {
    if (err instanceof HttpError) throw err;
    // The client went away mid-body: nothing to answer, nothing worth a stack trace.
    throw new ClientGone((err as NodeJS.ErrnoException).code ?? (err as Error).message);
  }
  const text = Buffer.concat(chunks).toString('utf8');
  if (text.trim() === '') return undefined;
  if (nestingBeyond(text, LIMITS.jsonDepth)) {
    throw new HttpError(
      400,
      `The request body is nested too deeply: the development core accepts JSON nested at most ${LIMITS.jsonDepth} levels.`,
    );
  }
  try {
    return JSON.parse(text);
  } catch {
    throw new HttpError(422, 'The request body is not valid JSON.', [
      { loc: ['body'], msg: 'Invalid JSON', type: 'json_invalid' },
    ]);
  }
}

/** A request whose client left before its body arrived. */
class ClientGone extends Error {}

/**
 * True when `text` opens more than `max` arrays or objects inside one another. One pass over the
 * brackets outside strings, so a deep body is refused before the parser spends time on it.
 */
export function nestingBeyond(text: string, max: number): boolean {
  let depth = 0;
  let inString = false;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (inString) {
      if (c === 0x5c)
        i++; // backslash: the next character is escaped
      else if (c === 0x22) inString = false;
    } else if (c === 0x22) {
      inString = true;
    } else if (c === 0x5b || c === 0x7b) {
      if (++depth > max) return true;
    } else if (c === 0x5d || c === 0x7d) {
      depth--;
    }
  }
  return false;
}

async function handle(
  ctx: Context,
  web: WebState,
  req: http.IncomingMessage,
  res: http.ServerResponse,
) {
  const { config, router, store } = ctx;
  const url = new URL(req.url ?? '/', 'http://127.0.0.1');
  const cors = corsHeaders(req);
  const method = req.method ?? 'GET';

  if (method === 'OPTIONS') {
    if (!cors['Access-Control-Allow-Origin']) return send(res, 403, undefined);
    return send(res, 204, undefined, {
      ...cors,
      'Access-Control-Allow-Methods': ALLOWED_METHODS,
      'Access-Control-Allow-Headers': ALLOWED_HEADERS,
      'Access-Control-Max-Age': '600',
    });
  }

  if (!url.pathname.startsWith('/api/')) return serveUi(config, web, url.pathname, res);

  try {
    // The shell's health check carries no token; everything else needs the bearer token, and
    // without it nothing about the route table is revealed either.
    if (url.pathname !== '/api/health') {
      const auth = req.headers.authorization ?? '';
      if (!config.apiToken || !sameSecret(auth, `Bearer ${config.apiToken}`)) {
        throw new HttpError(401, 'Missing or invalid API token.');
      }
    }
    const found = router.match(method, url.pathname);
    if ('status' in found) {
      ctx.log(`no handler for ${method} ${url.pathname}`);
      throw new HttpError(found.status, found.status === 404 ? 'Not found' : 'Method not allowed');
    }
    const { route, params } = found;
    if (route.options.review) {
      const ok =
        req.headers['x-tovra-review-request'] === '1' &&
        !!config.reviewToken &&
        sameSecret(String(req.headers['x-tovra-review-token'] ?? ''), config.reviewToken);
      if (!ok) throw new HttpError(403, 'This action needs a reviewed request from the Tovra app.');
    }
    const abort = new AbortController();
    res.on('close', () => abort.abort());
    const r: Req = {
      method,
      path: url.pathname,
      query: url.searchParams,
      params,
      headers: req.headers,
      body: method === 'GET' || method === 'HEAD' ? undefined : await readBody(req),
      raw: req,
      res,
      signal: abort.signal,
    };
    // The answer waits until what the handler changed is on disk.
    const out = await store.request(() => route.handler(r));
    if (res.headersSent || res.writableEnded) return;
    if (out instanceof Reply) return send(res, out.status, out.body, { ...cors, ...out.headers });
    return send(res, out === undefined ? 204 : 200, out, cors);
  } catch (err) {
    if (res.headersSent) {
      res.destroy();
      return;
    }
    if (err instanceof HttpError) {
      const body: Record<string, unknown> = { message: err.message };
      if (err.detail) body.detail = err.detail;
      if (err.code) body.code = err.code;
      // The rest of an oversized body is not read: the connection ends with this answer.
      const close: Record<string, string> = err.status === 413 ? { Connection: 'close' } : {};
      return send(res, err.status, body, { ...cors, ...close });
    }
    if (err instanceof StoreWriteError)
      return send(res, err.status, { message: err.message }, cors);
    if (err instanceof ClientGone) {
      ctx.log(
        `${method} ${url.pathname}: the client went away before its request body arrived (${err.message})`,
      );
      res.destroy();
      return;
    }
    throw err;
  }
}

function serveUi(config: Config, web: WebState, pathname: string, res: http.ServerResponse) {
  const root = path.resolve(config.uiDist);
  let rel: string;
  try {
    rel = decodeURIComponent(pathname);
  } catch {
    return send(res, 404, { message: 'Not found' });
  }
  // No file name holds a control character; NUL would make the file system call throw.
  if (/[\u0000-\u001f]/.test(rel)) return send(res, 400, { message: 'The address is not valid.' });
  if (rel === '/' || rel === '') rel = '/index.html';
  const file = path.resolve(root, '.' + rel);
  // Only files inside the UI build are served.
  if (!file.startsWith(root + path.sep)) return send(res, 404, { message: 'Not found' });
  const type = CONTENT_TYPES[path.extname(file)] ?? 'application/octet-stream';
  const page = type.startsWith('text/html');
  if (page && !web.policy) {
    return send(res, 500, {
      message: `The browser view is unavailable: ${web.policyProblem ?? 'no content-security policy'}.`,
    });
  }
  fs.readFile(file, (err, data) => {
    if (err) return send(res, 404, { message: 'Not found' });
    res.writeHead(200, {
      'Content-Type': type,
      'Cache-Control': 'no-cache',
      ...(page ? { 'Content-Security-Policy': web.policy } : {}),
    });
    res.end(data);
  });
}
