/**
 * Schemas for everything a core sends.
 *
 * A core (above all a watcher node's core, another machine) is input: every answer is parsed
 * here, at the client's edge, before a screen sees it. One bad field costs one screen its data
 * ("Could not load this: Unexpected answer from the core: incidents[2].title is missing"),
 * never the window.
 *
 * How a screen declares its schemas (valibot, imported as `v`):
 *
 *   1. Beside the screen, in `schema.ts`, describe each answer and derive its types from it:
 *
 *        import * as v from 'valibot';
 *        import { list, maybe, openEnum, optList, optNum, optText, text } from '../../core/schema';
 *
 *        export const Widget = v.object({
 *          id: text,                           // required: missing or wrong type fails the load
 *          name: optText,                      // optional: absent or null becomes ''
 *          size: optNum(),                     // optional number: absent or null becomes undefined
 *          owner: maybe(Person),               // optional record: absent or null becomes undefined
 *          tags: optList(text),                // optional list: absent or null becomes []
 *          state: openEnum(['up', 'down']),    // unknown values kept as text for the fallback
 *        });
 *        export type Widget = v.InferOutput<typeof Widget>;
 *        export const WidgetsAnswer = v.object({ widgets: list(Widget) });
 *
 *   2. Hand the schema to the core client; it parses before anything is returned:
 *
 *        usePoll('/api/widgets', WidgetsAnswer, 10_000)
 *        request('/api/widgets/1/restart', IgnoredAnswer, { method: 'POST' })   // useScopedRequest
 *        coreRequest('/api/health', HealthAnswer)
 *        streamRequest(path, body, WidgetEvent, onMessage, signal)              // per message
 *
 *   3. Never cast a core answer with `as`, and look up tables by core-supplied keys with `own()`
 *      (./own.ts) or a `Map`: a kind named "constructor" is a valid string. Maps keyed by the
 *      core (node ids, metric names) are parsed with `dict()`, which gives a `Map`.
 *
 * Wrong types fail even for optional fields: a core that sends a number where text belongs is
 * broken, and saying so by name beats showing something half right.
 */
import * as v from 'valibot';
import { CoreError } from './errors';

export type AnySchema = v.GenericSchema<unknown, unknown>;
export type Parsed<S extends AnySchema> = v.InferOutput<S>;

export const BAD_ANSWER_CODE = 'BAD_ANSWER';
const PREFIX = 'Unexpected answer from the core: ';

/** Required text. */
export const text = v.string();
/** Optional text: absent or null reads as ''. */
export const optText = v.nullish(v.string(), '');
/** Required finite number (JSON has no NaN, but a transform might). */
export const num = v.pipe(v.number(), v.finite());
/** Required boolean. */
export const bool = v.boolean();
/** Optional boolean: absent or null reads as `fallback`. */
export const optBool = (fallback = false) => v.nullish(v.boolean(), fallback);

/** Optional anything whose absence matters: absent or null reads as undefined. */
export const maybe = <S extends AnySchema>(schema: S) =>
  v.pipe(
    v.nullish(schema),
    v.transform((x) => (x ?? undefined) as v.InferOutput<S> | undefined),
  );

/** Optional number: absent or null reads as undefined (there is no honest default number). */
export const optNum = () => maybe(num);

/** Optional text that matters when present: absent or null reads as undefined. */
export const maybeText = maybe(v.string());

/** Seconds since the epoch or a date text, as the core's time fields come. */
export const timeValue = v.union([num, v.string()], 'should be a time (seconds or a date text)');
export const optTime = maybe(timeValue);

/** A required list. */
export const list = <S extends AnySchema>(item: S) => v.array(item);
/** An optional list: absent or null reads as an empty list (a fresh one each time). */
export const optList = <S extends AnySchema>(item: S) =>
  v.nullish(v.array(item), () => [] as v.InferOutput<S>[]);

/**
 * Text of an enumeration that the screens know in part. Unknown values are kept as they came,
 * typed as the "other" member, so the screen's fallback (a neutral chip, the raw label) shows
 * them instead of the load failing.
 */
export const openEnum = <const K extends string>(_known: readonly K[]) =>
  v.string() as unknown as v.GenericSchema<string, K | OtherValue>;
/** Any value outside an open enumeration's known set. */
export type OtherValue = string & { readonly __other?: never };

/** An answer whose body the caller ignores (actions that answer nothing useful). */
export const IgnoredAnswer = v.unknown();

/** A JSON object whose fields are not read here (kept as it came, for display only). */
export const looseObject = v.pipe(
  v.custom<Record<string, unknown>>(isPlainObject, 'should be an object'),
  v.transform((o) => o),
);

function isPlainObject(x: unknown): x is Record<string, unknown> {
  return typeof x === 'object' && x !== null && !Array.isArray(x);
}

/**
 * An object keyed by core-supplied names, parsed into a `Map`: every own key is kept, including
 * "constructor" and "__proto__", and no look-up can reach the object prototype.
 */
export const dict = <S extends AnySchema>(value: S) =>
  v.pipe(
    v.custom<Record<string, unknown>>(isPlainObject, 'should be an object'),
    v.rawTransform(({ dataset, addIssue, NEVER }) => {
      const input = dataset.value;
      const out = new Map<string, v.InferOutput<S>>();
      for (const key of Object.keys(input)) {
        const entry = input[key];
        const r = v.safeParse(value, entry);
        if (r.success) {
          out.set(key, r.output);
          continue;
        }
        for (const issue of r.issues) {
          addIssue({
            message: issue.message,
            input: issue.input,
            expected: issue.expected ?? undefined,
            received: issue.received,
            path: [
              { type: 'object', origin: 'value', input, key, value: entry },
              ...((issue.path ?? []) as v.IssuePathItem[]),
            ] as never,
          });
        }
        return NEVER;
      }
      return out;
    }),
  );
/** An optional `dict()`: absent or null reads as an empty Map. */
export const optDict = <S extends AnySchema>(value: S) => v.nullish(dict(value), () => ({}));

/** Parses a core answer; a failure is a CoreError whose message names the field. */
export function parseAnswer<S extends AnySchema>(
  schema: S,
  body: unknown,
  status = 200,
): Parsed<S> {
  const r = v.safeParse(schema, body);
  if (r.success) return r.output;
  throw new CoreError(PREFIX + issueText(r.issues[0]!), status, BAD_ANSWER_CODE);
}

/** Like parseAnswer, without the throw: the parsed value or the reason it failed. */
export function tryParse<S extends AnySchema>(
  schema: S,
  body: unknown,
): { ok: true; value: Parsed<S> } | { ok: false; reason: string } {
  const r = v.safeParse(schema, body);
  return r.success ? { ok: true, value: r.output } : { ok: false, reason: issueText(r.issues[0]!) };
}

const MAX_KEY = 40;

/** `incidents[2].title`: where in the answer the issue is; "the answer" at the top. */
export function fieldPath(issue: v.BaseIssue<unknown>): string {
  let out = '';
  for (const item of issue.path ?? []) {
    const key = (item as { key?: unknown }).key;
    if (typeof key === 'number') out += `[${key}]`;
    else if (typeof key === 'string') {
      const k = key.length > MAX_KEY ? `${key.slice(0, MAX_KEY)}…` : key;
      out += /^[A-Za-z_$][\w$]*$/.test(k) ? (out ? `.${k}` : k) : `[${JSON.stringify(k)}]`;
    }
  }
  return out || 'the answer';
}

const EXPECTED_WORDS: Readonly<Record<string, string>> = {
  string: 'text',
  number: 'a number',
  boolean: 'true or false',
  Array: 'a list',
  Object: 'an object',
  null: 'null',
  undefined: 'absent',
  unknown: 'any value',
};

function expectedWords(expected: string | null): string | undefined {
  if (!expected) return undefined;
  const parts = expected
    .split(' | ')
    .map((p) => (Object.prototype.hasOwnProperty.call(EXPECTED_WORDS, p) ? EXPECTED_WORDS[p]! : p));
  return parts.join(' or ');
}

function receivedWords(input: unknown): string {
  if (input === undefined) return 'missing';
  if (input === null) return 'null';
  if (Array.isArray(input)) return 'a list';
  switch (typeof input) {
    case 'string':
      return 'text';
    case 'number':
      return Number.isFinite(input) ? 'a number' : 'not a finite number';
    case 'boolean':
      return input ? 'true' : 'false';
    case 'object':
      return 'an object';
    default:
      return typeof input;
  }
}

/** One issue as a sentence fragment naming the field: "incidents[2].title is missing". */
export function issueText(issue: v.BaseIssue<unknown>): string {
  const where = fieldPath(issue);
  if (issue.input === undefined && (issue.kind === 'schema' || issue.type === 'object')) {
    return `${where} is missing`;
  }
  // Our own messages ("should be …") already say what is wanted.
  if (issue.message.startsWith('should ')) return `${where} ${issue.message}`;
  if (issue.type === 'finite') return `${where} should be a finite number`;
  const want = expectedWords(issue.expected);
  if (want) return `${where} should be ${want}, not ${receivedWords(issue.input)}`;
  return `${where} is not valid`;
}
