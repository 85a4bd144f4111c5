// A token or review value in any address: "token=…", "review=…", "tovra-token=…", "tovra-review=…".
const SECRET_VALUE = /((?:tovra-)?(?:token|review)=)[^&#\s"'\\]+/gi;

/** Replaces token and review values in a text by "[redacted]"; their names stay. */
export function redactText(text: string): string {
  return text.replace(SECRET_VALUE, '$1[redacted]');
}

/** The item written out as JSON, redacted, and read back; what cannot be written goes as is. */
export function redact<T>(item: T): T {
  if (item === null || item === undefined) return item;
  let text: string | undefined;
  try {
    text = JSON.stringify(item);
  } catch {
    return item;
  }
  if (text === undefined) return item;
  return JSON.parse(redactText(text)) as T;
}
