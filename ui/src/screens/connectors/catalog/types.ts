import * as v from 'valibot';
import { optBool, optList, optText, text } from '../../../core/schema';

/** Hex, a colour function of plain numbers, or a colour name: nothing that can load or escape. */
const CSS_COLOUR = /^(#[0-9a-f]{3,8}|[a-z]{3,30}|(rgb|rgba|hsl|hsla)\([0-9.,%\s/+-]{1,60}\))$/i;

/** One credential the provider needs, in the core's display order. */
export const AuthField = v.object({
  key: text,
  label: text,
  /** `password`: masked one-line input; `textarea`: multi-line; anything else: plain one-line. */
  type: optText,
  required: optBool(false),
  placeholder: v.nullish(v.string()),
  /** Hint of a one-line input without placeholder; never filled in as a value. */
  default: v.nullish(v.string()),
  help_text: v.nullish(v.string()),
});
export type AuthField = v.InferOutput<typeof AuthField>;

/** A connector as the core serves it: one per provider, read-only here. */
export const ConnectorRecord = v.object({
  id: text,
  name: text,
  category: optText,
  description: optText,
  /** A CSS colour; anything else is dropped, so a core cannot slip other CSS into a style. */
  color: v.fallback(v.nullish(v.pipe(v.string(), v.regex(CSS_COLOUR))), undefined),
  /** `unconfigured` means not connected; any other value means connected. */
  status: text,
  identity: v.optional(v.unknown()),
  auth_fields: optList(AuthField),
  docs_url: v.nullish(v.string()),
  read_capabilities: optList(text),
  write_capabilities: optList(text),
  supports_watch: optBool(false),
});
export type ConnectorRecord = v.InferOutput<typeof ConnectorRecord>;

/** The UI's own knowledge of a provider, which the core does not send. */
export interface GuideRow {
  how: string;
  target: string;
  example: string;
  /** Default poll interval in seconds; 0 for a provider that is not polled. */
  interval: number;
  metrics: string[];
  note?: string;
}
