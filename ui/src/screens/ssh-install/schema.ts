import * as v from 'valibot';
import { maybe, maybeText, num, optList, optText, text } from '../../core/schema';

/** Answers of the local core's SSH requests, as the installer reads them. */

export const HostKey = v.object({ key_type: text, fingerprint: text });
export type HostKey = v.InferOutput<typeof HostKey>;

/** Shown as text whatever the core sends: Docker's state may come as a word or a record. */
const shownAsText = v.pipe(
  v.unknown(),
  v.transform((x) => (typeof x === 'string' ? x : (JSON.stringify(x) ?? ''))),
);

export const Facts = v.object({
  os: optText,
  arch: optText,
  mem_mb: num,
  disk_mb: num,
  docker: shownAsText,
});
export type Facts = v.InferOutput<typeof Facts>;

export const Plan = v.object({
  strategy: text,
  options: optList(text),
  warnings: optList(text),
});
export type Plan = v.InferOutput<typeof Plan>;

export const Inspection = v.object({
  facts: maybe(Facts),
  plan: maybe(Plan),
  error: maybeText,
});
export type Inspection = v.InferOutput<typeof Inspection>;

const ProgressEvent = v.object({
  done: v.pipe(
    v.nullish(v.literal(false)),
    v.transform((): false => false),
  ),
  step: text,
  status: text,
  detail: optText,
});

const FinalEvent = v.object({
  done: v.literal(true),
  error: maybeText,
  failed_step: maybeText,
  output: maybeText,
  node: maybe(v.object({ id: text })),
  warnings: optList(text),
});

/** One message of the install stream: a step's progress, or the final word on the install. */
export const InstallEvent = v.union([FinalEvent, ProgressEvent]);
export type InstallEvent = v.InferOutput<typeof InstallEvent>;

export const Remedy = v.object({ kind: text, strategy: maybeText, text: maybeText });
export type Remedy = v.InferOutput<typeof Remedy>;

export const DoctorRead = v.variant('state', [
  v.object({
    state: v.literal('ready'),
    cause: text,
    quotes: optList(text),
    remedy: Remedy,
    output: maybeText,
  }),
  v.object({ state: v.literal('abstained'), reason: optText }),
]);
export type DoctorRead = v.InferOutput<typeof DoctorRead>;
