import fs from 'node:fs';
import { fileURLToPath } from 'node:url';

/**
 * The shell's content-security policy, read from the one place it is written: the shell's own
 * header. The browser view is served under the same policy as the desktop window.
 */
export const SHELL_POLICY_HEADER = fileURLToPath(new URL('../../../shell/src/app/csp.hpp', import.meta.url));

/** The text of `kContentSecurityPolicy`: its adjacent string literals joined, as the compiler joins them. */
export function parseShellPolicy(source: string): string {
  const start = source.indexOf('kContentSecurityPolicy');
  const eq = start < 0 ? -1 : source.indexOf('=', start);
  if (eq < 0) throw new Error('it declares no kContentSecurityPolicy');
  let out = '';
  let i = eq + 1;
  for (;;) {
    while (i < source.length && /\s/.test(source[i]!)) i++;
    const c = source[i];
    if (c === ';' && out !== '') return out;
    if (c !== '"') throw new Error(`unexpected ${c === undefined ? 'end of file' : JSON.stringify(c)} in kContentSecurityPolicy`);
    i++;
    while (i < source.length && source[i] !== '"') {
      if (source[i] === '\\') i++;
      out += source[i++];
    }
    i++;
  }
}

/**
 * The policy for pages of the browser view: the shell's, with this core's own origin added for
 * connections, since the page talks to the core that served it. Fails with the reason when the
 * shell's policy cannot be read, rather than serve a page without one.
 */
export function browserViewPolicy(port: number, header = SHELL_POLICY_HEADER): string {
  let source: string;
  try {
    source = fs.readFileSync(header, 'utf8');
  } catch (err) {
    throw new Error(`cannot read ${header}: ${(err as Error).message}`);
  }
  let policy: string;
  try {
    policy = parseShellPolicy(source);
  } catch (err) {
    throw new Error(`cannot read the policy in ${header}: ${(err as Error).message}`);
  }
  const own = `http://127.0.0.1:${port} ws://127.0.0.1:${port}`;
  const directives = policy.split(';').map((d) => d.trim());
  const i = directives.findIndex((d) => d.startsWith('connect-src '));
  if (i < 0) throw new Error(`the policy in ${header} has no connect-src directive`);
  directives[i] = `${directives[i]} ${own}`;
  return directives.filter((d) => d !== '').join('; ');
}
