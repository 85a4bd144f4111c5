import { localConnection } from './connection';
import { CoreError, NO_REVIEW_TOKEN_MESSAGE, UNREACHABLE_MESSAGE } from './errors';
import { forgetRemoteCores } from './remoteCache';
import { BAD_ANSWER_CODE, parseAnswer, type AnySchema, type Parsed } from './schema';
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
  const { status, text } = await send(path, options, unreachable);
  const body = readBody(text);
  if (status < 200 || status > 299) throw failure(status, body.json ? body.value : body.asError);
  // A proxy's page or a half-upgraded core's text is not an answer: read as `{message}` it would
  // pass every schema whose fields are all optional and show as an empty list.
  if (!body.json) throw new CoreError(NOT_JSON_MESSAGE, status, BAD_ANSWER_CODE);
  return parseAnswer(schema, body.value, status);
}

export const NOT_JSON_MESSAGE = 'Unexpected answer from the core: the answer is not JSON';

/** A core's answer as it came: the status and the whole body as text. */
export interface RawAnswer {
  status: number;
  ok: boolean;
  text: string;
}

/**
 * A request whose answer is not JSON (the audit CSV), with only the bearer token: the status and
 * body are handed back as they came, whatever the status, for the caller to judge. A transport
 * failure passes on unchanged (its caller shows the platform's message).
 */
export async function coreRaw(
  path: string,
  options: Pick<CoreRequestOptions, 'core' | 'signal'> = {},
): Promise<RawAnswer> {
  const { status, text } = await send(path, options, (err) => err);
  return { status, ok: status >= 200 && status <= 299, text };
}

/** What a transport failure becomes: the error to throw for `err`. */
type OnUnreachable = (err: unknown) => unknown;

function unreachable(): CoreError {
  return new CoreError(UNREACHABLE_MESSAGE, 0, 'UNREACHABLE');
}

async function send(
  path: string,
  options: CoreRequestOptions,
  onUnreachable: OnUnreachable,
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
    throw onUnreachable(err);
  }

  try {
    return { status: response.status, text: await response.text() };
  } catch (err) {
    if (options.signal?.aborted) throw err;
    forgetRemoteCores();
    throw onUnreachable(err);
  }
}

/** The CoreError of an answer outside 2xx. */
function failure(status: number, body: unknown): CoreError {
  const code = isRecord(body) && typeof body.code === 'string' ? body.code : '';
  return new CoreError(errorMessageOf(body) || `HTTP ${status}`, status, code);
}

type Body = { json: true; value: unknown } | { json: false; asError: { message: string } };

/**
 * Empty text is nothing (null); text that is not JSON is kept, for an error answer, as a short
 * message.
 */
function readBody(text: string): Body {
  if (text === '') return { json: true, value: null };
  try {
    return { json: true, value: JSON.parse(text) };
  } catch {
    return { json: false, asError: { message: text.slice(0, 200) } };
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
