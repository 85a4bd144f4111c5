import { localConnection } from './connection';
import { CoreError, NO_REVIEW_TOKEN_MESSAGE, UNREACHABLE_MESSAGE } from './errors';
import { forgetRemoteCores } from './remoteCache';
import { parseAnswer, type AnySchema, type Parsed } from './schema';
import type { CoreConnection } from './types';

export interface CoreRequestOptions {
  method?: string;
  body?: unknown;
  review?: boolean;
  core?: CoreConnection;
  signal?: AbortSignal;
}

/**
 * Sends one authenticated JSON request to a core and parses the answer with `schema`; every
 * failure, a malformed answer included, becomes a CoreError.
 */
export async function coreRequest<S extends AnySchema>(
  path: string,
  schema: S,
  options: CoreRequestOptions = {},
): Promise<Parsed<S>> {
  const { status, text } = await send(path, options);
  const body = parseBody(text);
  if (status < 200 || status > 299) throw failure(status, body);
  return parseAnswer(schema, body, status);
}

/**
 * A request whose successful answer is not JSON (the audit CSV): the body as text. Failures
 * are read as for any other request.
 */
export async function coreText(path: string, options: CoreRequestOptions = {}): Promise<string> {
  const { status, text } = await send(path, options);
  if (status < 200 || status > 299) throw failure(status, parseBody(text));
  return text;
}

async function send(
  path: string,
  options: CoreRequestOptions,
): Promise<{ status: number; text: string }> {
  const core = options.core ?? (await localConnection());
  const headers: Record<string, string> = { Authorization: `Bearer ${core.token}` };
  const hasBody = options.body !== undefined;
  if (hasBody) headers['Content-Type'] = 'application/json';
  if (options.review) {
    if (!core.reviewToken) throw new CoreError(NO_REVIEW_TOKEN_MESSAGE, 403);
    headers['X-Tovra-Review-Request'] = '1';
    headers['X-Tovra-Review-Token'] = core.reviewToken;
  }

  let response: Response;
  try {
    response = await fetch(core.url + path, {
      method: options.method ?? 'GET',
      headers,
      body: hasBody ? JSON.stringify(options.body) : undefined,
      signal: options.signal,
    });
  } catch (err) {
    // A caller's abort is not an unreachable core.
    if (options.signal?.aborted) throw err;
    forgetRemoteCores();
    throw new CoreError(UNREACHABLE_MESSAGE, 0, 'UNREACHABLE');
  }

  try {
    return { status: response.status, text: await response.text() };
  } catch (err) {
    if (options.signal?.aborted) throw err;
    forgetRemoteCores();
    throw new CoreError(UNREACHABLE_MESSAGE, 0, 'UNREACHABLE');
  }
}

/** The CoreError of an answer outside 2xx. */
function failure(status: number, body: unknown): CoreError {
  const code = isRecord(body) && typeof body.code === 'string' ? body.code : '';
  return new CoreError(errorMessageOf(body) || `HTTP ${status}`, status, code);
}

/** Empty text is nothing; text that is not JSON is kept as a short message. */
export function parseBody(text: string): unknown {
  if (text === '') return null;
  try {
    return JSON.parse(text);
  } catch {
    return { message: text.slice(0, 200) };
  }
}

/** The error message a core's error body carries, or '' when it carries none. */
export function errorMessageOf(body: unknown): string {
  if (!isRecord(body)) return '';
  if (typeof body.message === 'string') return body.message;
  const detail = body.detail;
  if (typeof detail === 'string') return detail;
  if (Array.isArray(detail)) {
    return detail
      .map((item: unknown) => {
        if (!isRecord(item)) return '';
        const loc = Array.isArray(item.loc) ? item.loc.slice(1).map(String).join('.') : '';
        const msg = typeof item.msg === 'string' ? item.msg : '';
        return [loc, msg].filter((p) => p !== '').join(': ');
      })
      .join('; ');
  }
  return '';
}

function isRecord(v: unknown): v is Record<string, unknown> {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}
