import * as v from 'valibot';
import { maybeText, optText } from '../core/schema';
import { callShell, inShell } from '../core/shell';
import { redact } from './redact';

/** The crash-report state the shell keeps (`telemetry`, `set_telemetry`). */
export const TelemetryState = v.object({
  available: v.boolean(),
  enabled: v.nullable(v.boolean()),
  dsn: maybeText,
  release: optText,
});
export type TelemetryState = v.InferOutput<typeof TelemetryState>;

export const CONSENT_TEXT =
  'Error messages, where in Tovra they happened, and the app version. Never your credentials, prompts or chats.';

type Sentry = typeof import('@sentry/browser');

// The started mark: set before the client library has even loaded, so overlapping starts
// (start-up and a consent choice) set it up once.
let started = false;
let client: Promise<Sentry> | undefined;

/** Address paths and loopback cores whose requests carry trace headers. */
export const TRACE_TARGETS: RegExp[] = [/^\/api\//, /^https?:\/\/127\.0\.0\.1(?::\d+)?\/api\//];

export function crashReportingRunning(): boolean {
  return started;
}

/** At start-up, not waited for: inside the shell, starts reporting when it hands over a DSN. */
export function startCrashReporting(): void {
  if (!inShell()) return;
  callShell('telemetry', TelemetryState).then(
    (state) => {
      if (state.dsn) startClient(state.dsn, state.release);
    },
    () => undefined,
  );
}

export function startClient(dsn: string, release: string): void {
  if (started) return;
  started = true;
  client = import('@sentry/browser').then((S) => {
    S.init({
      dsn,
      release,
      environment: 'production',
      dataCollection: {
        userInfo: false,
        cookies: false,
        httpHeaders: false,
        httpBodies: [],
        urlQueryParams: false,
        graphQL: { document: false, variables: false },
        genAI: { inputs: false, outputs: false },
        mcp: { inputs: false, outputs: false },
        stackFrameVariables: false,
      },
      integrations: [S.browserTracingIntegration()],
      tracesSampleRate: 0.1,
      tracePropagationTargets: TRACE_TARGETS,
      beforeSend: (event) => redact(event),
      beforeSendTransaction: (event) => redact(event),
      beforeBreadcrumb: (crumb) => redact(crumb),
    });
    return S;
  });
  client.catch(() => {
    started = false;
    client = undefined;
  });
}

/** Stops reporting, giving queued reports up to 2 seconds to leave. */
export async function stopClient(): Promise<void> {
  if (!started) return;
  started = false;
  const pending = client;
  client = undefined;
  try {
    const S = await pending;
    await S?.close(2000);
  } catch {
    // Nothing more can be sent either way.
  }
}

/** Records the user's choice in the shell and starts or stops reporting to match. */
export async function chooseCrashReporting(enabled: boolean): Promise<TelemetryState> {
  const state = await callShell('set_telemetry', TelemetryState, { enabled });
  if (state.dsn) startClient(state.dsn, state.release);
  else await stopClient();
  return state;
}

/** Errors the view layer reports go out as unhandled, with the trail of views attached. */
export function reportViewError(error: unknown, componentStack?: string | null): void {
  const pending = client;
  if (!started || !pending) return;
  pending.then(
    (S) => {
      if (!started) return;
      S.captureException(error, {
        mechanism: { handled: false, type: 'react' },
        captureContext: { contexts: { react: { componentStack: componentStack ?? '' } } },
      });
    },
    () => undefined,
  );
}
