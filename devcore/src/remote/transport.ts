/**
 * Where tokens and credentials may be sent. They travel only encrypted, or not off this
 * computer: over https://, or over http:// to a loopback address. Decided on the address alone,
 * before any connection is made.
 */

/** True for addresses that never leave this computer. Host names other than localhost are not trusted to. */
export function isLoopbackHost(hostname: string): boolean {
  // The URL parser has already turned every IPv4 spelling (127.1, 0x7f.1, …) into dotted decimal.
  return hostname === 'localhost' || hostname === '[::1]' || /^127\.\d{1,3}\.\d{1,3}\.\d{1,3}$/.test(hostname);
}

/** Why tokens and credentials must not be sent to `url`, or null when they may. */
export function credentialRefusal(url: URL): string | null {
  if (url.protocol === 'https:') return null;
  if (url.protocol === 'http:' && isLoopbackHost(url.hostname)) return null;
  const what =
    url.protocol === 'http:'
      ? `${url.origin} is a plain http:// address on another computer, where they would travel unencrypted`
      : `${url.protocol}// is neither`;
  return `Tovra sends tokens and credentials only over https://, or over http:// to this computer; ${what}. Use an https:// address.`;
}
