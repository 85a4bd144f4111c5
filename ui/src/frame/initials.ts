const LETTER_OR_DIGIT = /[\p{L}\p{N}]/u;

/**
 * A project's badge, the same in the sidebar and in the wizard's preview of it: the first letter
 * (or digit) of each of the first two words of the name, upper-cased. Words are what spaces
 * separate; a word of only symbols ("—", "&") is skipped, and symbols before a word's first
 * letter are passed over. "··" when the name has no letter at all.
 */
export function projectInitials(name: string | undefined): string {
  const firsts: string[] = [];
  for (const word of (name ?? '').trim().split(/\s+/)) {
    const first = Array.from(word).find((ch) => LETTER_OR_DIGIT.test(ch));
    if (first) firsts.push(first.toUpperCase());
    if (firsts.length === 2) break;
  }
  return firsts.length > 0 ? firsts.join('') : '··';
}
