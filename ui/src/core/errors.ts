/** The one failure type of the core client: `message` is shown to the user unchanged. */
export class CoreError extends Error {
  status: number;
  code: string;

  constructor(message: string, status: number, code = '') {
    super(message);
    this.name = 'CoreError';
    this.status = status;
    this.code = code;
  }
}

export const UNREACHABLE_MESSAGE = 'The Tovra core is not reachable.';
export const NO_REVIEW_TOKEN_MESSAGE =
  'This core has no review token; approvals are unavailable here.';

/** The text to show for any thrown value. */
export function errorText(err: unknown): string {
  if (err instanceof Error) return err.message;
  return String(err);
}
