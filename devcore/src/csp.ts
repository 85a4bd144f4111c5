import fs from 'node:fs';
import { fileURLToPath } from 'node:url';

/**
 * The shell's content-security policy, written once in the shell's
 * `src/app/content_security_policy.txt`. The build copies that file beside this module, so an
 * installed core has it; a core built without the copy (a plain `tsc`) reads it in the source tree.
 */
export const POLICY_FILES = [
  fileURLToPath(new URL('./content_security_policy.txt', import.meta.url)),
  fileURLToPath(new URL('../../../shell/src/app/content_security_policy.txt', import.meta.url)),
];

/** The header line a policy file describes: its directives, one a line, joined with "; ". */
export function parsePolicyFile(text: string): string {
  const directives = text
    .split(/\r?\n/)
    .map((line) => line.trim())
    .filter((line) => line !== '' && !line.startsWith('#'));
  if (!directives.length) throw new Error('it holds no directive');
  for (const d of directives) {
    if (!/^[a-z-]+( [\x21-\x7e]+)*$/.test(d) || /[";\\]/.test(d))
      throw new Error(`${JSON.stringify(d)} is not a directive`);
  }
  return directives.join('; ');
}

/** The first policy file there is, with its text; fails naming every place looked in. */
function readPolicyFile(files: string[]): { file: string; text: string } {
  const problems: string[] = [];
  for (const file of files) {
    try {
      return { file, text: fs.readFileSync(file, 'utf8') };
    } catch (err) {
      problems.push(`${file}: ${(err as NodeJS.ErrnoException).code ?? (err as Error).message}`);
    }
  }
  throw new Error(`cannot read the content-security policy (${problems.join('; ')})`);
}

/**
 * The policy for pages of the browser view: the shell's, with this core's own origin added for
 * connections, since the page talks to the core that served it. Fails with the reason when the
 * shell's policy cannot be read, rather than serve a page without one.
 */
export function browserViewPolicy(port: number, files = POLICY_FILES): string {
  const { file, text } = readPolicyFile(files);
  let policy: string;
  try {
    policy = parsePolicyFile(text);
  } catch (err) {
    throw new Error(`cannot read the policy in ${file}: ${(err as Error).message}`);
  }
  const own = `http://127.0.0.1:${port} ws://127.0.0.1:${port}`;
  const directives = policy.split('; ');
  const i = directives.findIndex((d) => d.startsWith('connect-src '));
  if (i < 0) throw new Error(`the policy in ${file} has no connect-src directive`);
  directives[i] = `${directives[i]} ${own}`;
  return directives.join('; ');
}
