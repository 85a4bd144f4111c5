import { createHash, randomBytes } from 'node:crypto';
import { HttpError, type Req } from './router.js';

export type Detail = { loc: (string | number)[]; msg: string; type?: string };

/** Seconds since the epoch, with milliseconds. */
export const nowS = () => Date.now() / 1000;

export const isoTs = (seconds: number) =>
  new Date(seconds * 1000).toISOString().replace(/\.\d{3}Z$/, 'Z');

export const sha256 = (text: string) => createHash('sha256').update(text).digest('hex');

export const randomHex = (bytes: number) => randomBytes(bytes).toString('hex');

/**
 * JSON with object keys sorted at every level and no spacing: the one text form that hashes of
 * plans and audit entries are taken over, so the same content always gives the same hash.
 */
export function canonicalJson(value: unknown): string {
  if (value === null || typeof value !== 'object') return JSON.stringify(value ?? null);
  if (Array.isArray(value)) return `[${value.map(canonicalJson).join(',')}]`;
  const obj = value as Record<string, unknown>;
  const keys = Object.keys(obj)
    .filter((k) => obj[k] !== undefined)
    .sort();
  return `{${keys.map((k) => `${JSON.stringify(k)}:${canonicalJson(obj[k])}`).join(',')}}`;
}

/** The message a client derives from a validation detail list, so both say the same thing. */
export function detailMessage(detail: Detail[]): string {
  return detail
    .map((d) => [d.loc.slice(1).join('.'), d.msg].filter((p) => p !== '').join(': '))
    .join('; ');
}

export function validationError(detail: Detail[]): HttpError {
  return new HttpError(422, detailMessage(detail), detail);
}

/**
 * Reads fields of a JSON request body and gathers every problem, so one answer lists all of
 * them as `detail` items with their `loc` (starting with "body").
 */
export class BodyReader {
  readonly problems: Detail[] = [];
  readonly obj: Record<string, unknown>;

  constructor(
    body: unknown,
    private readonly base: (string | number)[] = ['body'],
    required = true,
  ) {
    if (body === undefined && !required) {
      this.obj = {};
    } else if (body === null || typeof body !== 'object' || Array.isArray(body)) {
      this.problems.push({ loc: base, msg: 'Input should be a valid object', type: 'dict_type' });
      this.obj = {};
    } else {
      this.obj = body as Record<string, unknown>;
    }
  }

  has(key: string): boolean {
    return this.obj[key] !== undefined;
  }

  private bad(key: string, msg: string, type: string): undefined {
    this.problems.push({ loc: [...this.base, key], msg, type });
    return undefined;
  }

  str(
    key: string,
    opts: { required?: boolean; max?: number; nonBlank?: boolean } = {},
  ): string | undefined {
    const v = this.obj[key];
    if (v === undefined || v === null) {
      return opts.required ? this.bad(key, 'Field required', 'missing') : undefined;
    }
    if (typeof v !== 'string')
      return this.bad(key, 'Input should be a valid string', 'string_type');
    if (opts.nonBlank && v.trim() === '')
      return this.bad(key, 'Must not be empty', 'string_too_short');
    if (opts.max !== undefined && v.length > opts.max) {
      return this.bad(key, `String should have at most ${opts.max} characters`, 'string_too_long');
    }
    return v;
  }

  num(
    key: string,
    opts: { required?: boolean; min?: number; max?: number } = {},
  ): number | undefined {
    const v = this.obj[key];
    if (v === undefined || v === null) {
      return opts.required ? this.bad(key, 'Field required', 'missing') : undefined;
    }
    if (typeof v !== 'number' || !Number.isFinite(v)) {
      return this.bad(key, 'Input should be a valid number', 'float_type');
    }
    if (opts.min !== undefined && v < opts.min) {
      return this.bad(
        key,
        `Input should be greater than or equal to ${opts.min}`,
        'greater_than_equal',
      );
    }
    if (opts.max !== undefined && v > opts.max) {
      return this.bad(key, `Input should be less than or equal to ${opts.max}`, 'less_than_equal');
    }
    return v;
  }

  bool(key: string, opts: { required?: boolean } = {}): boolean | undefined {
    const v = this.obj[key];
    if (v === undefined || v === null) {
      return opts.required ? this.bad(key, 'Field required', 'missing') : undefined;
    }
    if (typeof v !== 'boolean')
      return this.bad(key, 'Input should be a valid boolean', 'bool_type');
    return v;
  }

  /** A list of strings, each at most `max` characters, at most `maxItems` of them. */
  strList(
    key: string,
    opts: { required?: boolean; max?: number; maxItems?: number } = {},
  ): string[] | undefined {
    const v = this.obj[key];
    if (v === undefined || v === null) {
      return opts.required ? this.bad(key, 'Field required', 'missing') : undefined;
    }
    if (!Array.isArray(v)) return this.bad(key, 'Input should be a valid list', 'list_type');
    if (opts.maxItems !== undefined && v.length > opts.maxItems) {
      return this.bad(
        key,
        `List should have at most ${opts.maxItems} items, not ${v.length}`,
        'too_long',
      );
    }
    const out: string[] = [];
    v.forEach((item, i) => {
      if (typeof item !== 'string') {
        this.problems.push({
          loc: [...this.base, key, i],
          msg: 'Input should be a valid string',
          type: 'string_type',
        });
      } else if (opts.max !== undefined && item.length > opts.max) {
        this.problems.push({
          loc: [...this.base, key, i],
          msg: `String should have at most ${opts.max} characters`,
          type: 'string_too_long',
        });
      } else {
        out.push(item);
      }
    });
    return out;
  }

  /** A nested object as its own reader, sharing this reader's problem list. */
  nested(key: string, opts: { required?: boolean } = {}): BodyReader | undefined {
    const v = this.obj[key];
    if (v === undefined || v === null) {
      if (opts.required) this.bad(key, 'Field required', 'missing');
      return undefined;
    }
    const r = new BodyReader(v, [...this.base, key]);
    (r as { problems: Detail[] }).problems = this.problems;
    if (v === null || typeof v !== 'object' || Array.isArray(v)) {
      this.problems.push({
        loc: [...this.base, key],
        msg: 'Input should be a valid object',
        type: 'dict_type',
      });
    }
    return r;
  }

  /** Throws the 422 answer when any field was wrong. */
  done(): void {
    if (this.problems.length) throw validationError(this.problems);
  }
}

/** A timer that keeps a Node process alive only while something else does. */
export function later(ms: number, fn: () => void): NodeJS.Timeout {
  const t = setTimeout(fn, ms);
  t.unref();
  return t;
}

/** The `project_id` a request names: the query first, then a JSON body's own field. */
export function projectParamOf(req: Req): string | undefined {
  const q = req.query.get('project_id');
  if (q !== null && q !== '') return q;
  const b = req.body;
  if (b && typeof b === 'object' && !Array.isArray(b)) {
    const v = (b as Record<string, unknown>).project_id;
    if (typeof v === 'string' && v !== '') return v;
  }
  return undefined;
}

/** Small seeded random source so a seeded demo looks the same on every first start. */
export function seededRandom(seed: number): () => number {
  let s = seed >>> 0 || 1;
  return () => {
    s ^= s << 13;
    s ^= s >>> 17;
    s ^= s << 5;
    return ((s >>> 0) % 1_000_000) / 1_000_000;
  };
}

/** The user-info part of an address ("user:password@"), wherever one appears in a text. */
// Greedy up to the last "@" before the path, as URL parsers read it, so a raw "@" in a password goes too.
const USER_INFO = /\b([a-z][a-z0-9+.-]*:\/\/)[^\s/?#]*@/gi;

/** The text with the user info of every address in it removed: a password typed into an address is never shown back. */
export function withoutUserInfo(text: string): string {
  return text.replace(USER_INFO, '$1');
}

/** `withoutUserInfo` over every string in a JSON value. */
export function withoutUserInfoDeep<T>(value: T): T {
  if (typeof value === 'string') return withoutUserInfo(value) as T;
  if (Array.isArray(value)) return value.map(withoutUserInfoDeep) as T;
  if (value && typeof value === 'object') {
    return Object.fromEntries(
      Object.entries(value).map(([k, v]) => [k, withoutUserInfoDeep(v)]),
    ) as T;
  }
  return value;
}
