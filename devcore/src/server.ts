import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import type { Config } from './config.js';
import type { Context } from './context.js';
import { LiveHub } from './live.js';
import { allowOrigins, corsFor } from './origins.js';
import { sameSecret } from './secret.js';
import { HttpError, Reply, Router, type Req } from './router.js';
import { Store } from './store.js';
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

export async function startDevcore(config: Config): Promise<Devcore> {
  allowOrigins(config.allowOrigins);
  const router = new Router();
  const store = new Store(config.dataDir);
  const live = new LiveHub(config.apiToken);
  const shutdown: (() => void | Promise<void>)[] = [];
  const ctx: Context = {
    config,
    router,
    store,
    live,
    onShutdown: (fn) => shutdown.push(fn),
    log: (...args) => console.error('[devcore]', ...args),
  };
  registerAll(ctx);

  const server = http.createServer((req, res) => {
    handle(ctx, req, res).catch((err) => {
      ctx.log('handler failed:', err);
      if (!res.headersSent) send(res, 500, { message: 'Internal error in the development core.' });
      else res.destroy();
    });
  });
  server.on('upgrade', (req, socket, head) => live.upgrade(req, socket, head));
  await new Promise<void>((resolve, reject) => {
    server.once('error', reject);
    server.listen(config.port, '127.0.0.1', () => resolve());
  });

  let stopped = false;
  return {
    server,
    ctx,
    async stop() {
      if (stopped) return;
      stopped = true;
      for (const fn of shutdown.reverse()) await fn();
      live.close();
      store.flush();
      server.closeAllConnections();
      await new Promise<void>((r) => server.close(() => r()));
    },
  };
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

async function readBody(req: http.IncomingMessage): Promise<unknown> {
  const chunks: Buffer[] = [];
  for await (const c of req) chunks.push(c as Buffer);
  const text = Buffer.concat(chunks).toString('utf8');
  if (text.trim() === '') return undefined;
  try {
    return JSON.parse(text);
  } catch {
    throw new HttpError(422, 'The request body is not valid JSON.', [
      { loc: ['body'], msg: 'Invalid JSON', type: 'json_invalid' },
    ]);
  }
}

async function handle(ctx: Context, req: http.IncomingMessage, res: http.ServerResponse) {
  const { config, router } = ctx;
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

  if (!url.pathname.startsWith('/api/')) return serveUi(config, url.pathname, res);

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
    const out = await route.handler(r);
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
      return send(res, err.status, body, cors);
    }
    throw err;
  }
}

function serveUi(config: Config, pathname: string, res: http.ServerResponse) {
  const root = path.resolve(config.uiDist);
  let rel: string;
  try {
    rel = decodeURIComponent(pathname);
  } catch {
    return send(res, 404, { message: 'Not found' });
  }
  if (rel === '/' || rel === '') rel = '/index.html';
  const file = path.resolve(root, '.' + rel);
  // Only files inside the UI build are served.
  if (!file.startsWith(root + path.sep)) return send(res, 404, { message: 'Not found' });
  fs.readFile(file, (err, data) => {
    if (err) return send(res, 404, { message: 'Not found' });
    res.writeHead(200, {
      'Content-Type': CONTENT_TYPES[path.extname(file)] ?? 'application/octet-stream',
      'Cache-Control': 'no-cache',
    });
    res.end(data);
  });
}
