// Types of launch.mjs for the TypeScript end-to-end tests.
export const repoRoot: string;
export const devcoreMain: string;
export const uiDist: string;
export function sleep(ms: number): Promise<void>;
export function freePort(): Promise<number>;

export interface DevcoreOptions {
  env?: Record<string, string>;
  port?: number;
  dataDir?: string;
  token?: string;
  reviewToken?: string;
  output?: 'capture' | 'inherit' | 'ignore';
  name?: string;
  startupMs?: number;
}

export interface Devcore {
  url: string;
  port: number;
  token: string;
  reviewToken: string;
  dataDir: string;
  log(): string;
  stop(opts?: { removeData?: boolean }): Promise<void>;
}

export function startDevcore(opts?: DevcoreOptions): Promise<Devcore>;

export interface ChromiumOptions {
  executablePath: string;
  headless: boolean;
  args: string[];
}

export function chromiumOptions(args?: string[]): ChromiumOptions;
export function launchChromium<B>(
  chromium: { launch(options: ChromiumOptions): Promise<B> },
  args?: string[],
): Promise<B>;

export interface WebDriverOptions {
  binary?: string;
  env?: NodeJS.ProcessEnv;
  cwd?: string;
  stdio?: import('node:child_process').StdioOptions;
  screen?: string;
}

export interface WebDriverProcess {
  base: string;
  pid: number;
  wd(method: string, path: string, body?: unknown, timeoutMs?: number): Promise<any>;
  newSession(alwaysMatch: Record<string, unknown>): Promise<string>;
  stop(): Promise<void>;
  hasExited(): boolean;
}

export function startWebDriver(opts?: WebDriverOptions): Promise<WebDriverProcess>;
