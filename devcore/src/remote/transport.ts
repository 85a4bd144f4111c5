/**
 * Where tokens and credentials may be sent. They travel only encrypted, or not off this
 * computer: over https://, or over http:// to a loopback address. Decided on the address alone,
 * before any connection is made.
 */

/** True for addresses that never leave this computer. Host names other than localhost are not trusted to. */
export function isLoopbackHost(hostname: string): boolean {
  // The URL parser has already turned every IPv4 spelling (127.1, 0x7f.1, …) into dotted decimal.
  return (
    hostname === 'localhost' ||
    hostname === '[::1]' ||
    /^127\.\d{1,3}\.\d{1,3}\.\d{1,3}$/.test(hostname)
  );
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

/**
 * Ports the HTTP client refuses to connect to, as browsers do: each belongs to a protocol a
 * request could be smuggled into. The page could not reach a core there either.
 */
const REFUSED_PORTS = new Set([
  1, 7, 9, 11, 13, 15, 17, 19, 20, 21, 22, 23, 25, 37, 42, 43, 53, 69, 77, 79, 87, 95, 101, 102,
  103, 104, 109, 110, 111, 113, 115, 117, 119, 123, 135, 137, 139, 143, 161, 179, 389, 427, 465,
  512, 513, 514, 515, 526, 530, 531, 532, 540, 548, 554, 556, 563, 587, 601, 636, 989, 990, 993,
  995, 1719, 1720, 1723, 2049, 3659, 4045, 5060, 5061, 6000, 6566, 6665, 6666, 6667, 6668, 6669,
  6697, 10080,
]);

/** The port of an address, its scheme's default when none is written. */
function portOf(url: URL): number {
  if (url.port) return Number(url.port);
  return url.protocol === 'https:' ? 443 : 80;
}

export function isRefusedPort(port: number): boolean {
  return REFUSED_PORTS.has(port);
}

/** Why no request can be made to `url`, or null. Decided on the address alone. */
export function fetchRefusal(url: URL): string | null {
  const port = portOf(url);
  if (!REFUSED_PORTS.has(port)) return null;
  return `Port ${port} is one that web clients refuse to connect to (it belongs to another kind of service); run the core on another port, such as 8000`;
}

/** The reason a failed request gives, with the cause the HTTP client hides behind "fetch failed". */
export function requestFailure(err: unknown): string {
  const e = err as Error & { cause?: { message?: string; code?: string } };
  if (e?.name === 'TimeoutError') return 'no answer in time';
  const cause = e?.cause;
  if (cause?.message === 'bad port') return 'the port is one that web clients refuse to connect to';
  if (cause?.code) return `${cause.message ?? e.message} (${cause.code})`;
  return cause?.message ?? e?.message ?? String(err);
}
