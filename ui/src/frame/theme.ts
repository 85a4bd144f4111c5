// The palette lives once, as custom properties on :root in assets/app.css. Style sheets and inline
// styles name it with var(); drawings that need a plain colour value (canvas, SVG attributes that
// a library writes) read it here at run time.

const known = new Map<string, string>();

/**
 * The palette's value for `name` ("--crt" or "crt"), or "" when no style sheet defines it (as in
 * a test document without styles).
 */
export function themeColour(name: string): string {
  const key = name.startsWith('--') ? name : `--${name}`;
  const cached = known.get(key);
  if (cached !== undefined) return cached;
  const value = getComputedStyle(document.documentElement).getPropertyValue(key).trim();
  // Only a found value is kept: a style sheet that arrives later is read on the next call.
  if (value) known.set(key, value);
  return value;
}
