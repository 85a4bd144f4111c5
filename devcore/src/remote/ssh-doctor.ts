import { type Behaviour, CORE_VERSION } from './ssh-server.js';

/*
 * What goes wrong in a simulated install and what to do about it: the failing step each behaviour
 * breaks on, with the output a real server would print, and the rules that read such output
 * into a cause and a fix.
 */

/** One simulated step of the install; `fail` makes it the step that breaks. */
export interface Step {
  name: string;
  running: string[];
  done: string;
  /** What the server prints during the step (part of the output shown on failure). */
  output: string[];
  fail?: { error: string; detail: string; output: string[] };
  /** Work really done at this point (starting the node core, checking it). */
  act?: () => Promise<string | void>;
}

export function failureFor(
  b: Behaviour,
  strategy: string,
  stepName: string,
  firstAttempt: boolean,
): Step['fail'] | undefined {
  const ESC = '\u001b';
  const fetchStep = strategy === 'native' ? 'Install the Tovra service' : 'Pull the Tovra image';
  if (b === 'flaky' && firstAttempt && stepName === fetchStep) {
    return {
      error: 'The download failed: the server could not resolve the registry.',
      detail: 'Name resolution failed',
      output: [
        strategy === 'native'
          ? `$ curl -fsSLo /opt/tovra/core.tar.gz https://downloads.tovra.invalid/core/${CORE_VERSION}/linux-x86_64.tar.gz`
          : `$ ${strategy} pull tovra/core:${CORE_VERSION}`,
        'Error response from daemon: Get "https://registry-1.docker.io/v2/": dial tcp: lookup registry-1.docker.io: Temporary failure in name resolution',
      ],
    };
  }
  if (b === 'fail') {
    if (strategy === 'podman' && stepName === 'Pull the Tovra image') {
      return {
        error: 'podman pull exited with status 125.',
        detail: 'The image name did not resolve',
        output: [
          `$ podman pull ${'tovra/core'}:${CORE_VERSION}`,
          `Error: short-name "tovra/core:${CORE_VERSION}" did not resolve to an alias and no unqualified-search registries are defined in "/etc/containers/registries.conf"`,
        ],
      };
    }
    if (strategy === 'docker' && stepName === 'Start the Tovra core') {
      return {
        error: 'docker run exited with status 126.',
        detail: 'Docker refused the connection',
        output: [
          `$ docker run -d --name tovra-core --restart unless-stopped -p 127.0.0.1:8000:8000 tovra/core:${CORE_VERSION}`,
          'docker: permission denied while trying to connect to the Docker daemon socket at unix:///var/run/docker.sock: Post "http://%2Fvar%2Frun%2Fdocker.sock/v1.47/containers/create?name=tovra-core": dial unix /var/run/docker.sock: connect: permission denied.',
          "See 'docker run --help'.",
        ],
      };
    }
    if (strategy === 'native' && stepName === 'Start the Tovra core') {
      return {
        error: 'systemctl start tovra-core exited with status 1.',
        detail: 'The service did not start',
        output: [
          '$ sudo systemctl start tovra-core',
          'Job for tovra-core.service failed because the control process exited with error code.',
          '$ journalctl -u tovra-core -n 3',
          'tovra-core[4121]: starting Tovra core 3.1.0',
          `tovra-core[4121]: ${ESC}[31mError: listen tcp 127.0.0.1:8000: bind: address already in use${ESC}[0m`,
          'systemd[1]: tovra-core.service: Main process exited, code=exited, status=1/FAILURE',
        ],
      };
    }
  }
  if (
    b === 'fail-disk' &&
    (stepName === 'Pull the Tovra image' || stepName === 'Install the Tovra service')
  ) {
    return {
      error: 'The download stopped: the disk is full.',
      detail: 'No space left on the server',
      output: [
        strategy === 'native'
          ? `$ curl -fsSLo /opt/tovra/core.tar.gz https://downloads.tovra.invalid/core/${CORE_VERSION}/linux-x86_64.tar.gz`
          : `$ ${strategy} pull tovra/core:${CORE_VERSION}`,
        `${CORE_VERSION}: Pulling from tovra/core\r  12.1MB/48.3MB\r  24.9MB/48.3MB`,
        'write /var/lib/containers/tmp/blob-4113: no space left on device',
      ],
    };
  }
  if (b === 'fail-unknown' && stepName === 'Check health') {
    return {
      error: 'The core did not answer its health check.',
      detail: 'No answer on 127.0.0.1:8000',
      output: [
        `${ESC}[2m$ curl -fsS http://127.0.0.1:8000/api/health${ESC}[0m`,
        'curl: (52) Empty reply from server',
        'core: exit status 3',
      ],
    };
  }
  return undefined;
}

/** Strips colour codes and carriage-return progress, keeping the last state of each line. */
export function cleanOutput(raw: string): string {
  return raw
    .replace(/\u001b\[[0-9;?]*[A-Za-z]/g, '')
    .split('\n')
    .map((line) => {
      const parts = line.split('\r');
      return parts[parts.length - 1]!.trimEnd();
    })
    .filter((line, i, all) => line !== '' || (i > 0 && all[i - 1] !== ''))
    .join('\n')
    .trim();
}

interface DoctorInput {
  strategy: string;
  options: string[];
  step: string;
  output: string;
  diskMb?: number;
}

interface Rule {
  match: RegExp;
  read: (
    i: DoctorInput,
    m: RegExpMatchArray,
  ) => { cause: string; remedy: { kind: string; strategy?: string; text?: string } };
}

const RULES: Rule[] = [
  {
    match: /permission denied.*docker(?:\.sock| daemon)/i,
    read: (i) => ({
      cause:
        'The SSH user may not use Docker on this server: the Docker daemon refused the connection.',
      remedy:
        i.options.includes('native') && i.strategy !== 'native'
          ? { kind: 'switch_strategy', strategy: 'native' }
          : { kind: 'operator_step', text: 'sudo usermod -aG docker $USER' },
    }),
  },
  {
    match: /listen tcp [\d.]+:(\d+): bind: address already in use/i,
    read: (_i, m) => ({
      cause: `Another program already listens on port ${m[1]} of the server, so the Tovra core cannot start there.`,
      remedy: {
        kind: 'operator_step',
        text: `sudo ss -ltnp 'sport = :${m[1]}'  # then stop that program`,
      },
    }),
  },
  {
    match: /no space left on device/i,
    read: (i) => ({
      cause: `The server's disk is full${i.diskMb !== undefined ? ` (${i.diskMb} MB were free before the install)` : ''}.`,
      remedy: {
        kind: 'operator_step',
        text:
          i.strategy === 'native'
            ? 'sudo apt-get clean && sudo journalctl --vacuum-size=200M'
            : `sudo ${i.strategy || 'docker'} system prune -af`,
      },
    }),
  },
  {
    match: /short-name ".*" did not resolve to an alias/i,
    read: (i) => ({
      cause: 'Podman does not know which registry a short image name comes from.',
      remedy:
        i.options.includes('native') && i.strategy !== 'native'
          ? { kind: 'switch_strategy', strategy: 'native' }
          : {
              kind: 'operator_step',
              text: `echo 'unqualified-search-registries = ["docker.io"]' | sudo tee -a /etc/containers/registries.conf`,
            },
    }),
  },
  {
    match: /(Temporary failure in name resolution|Could not resolve host)/i,
    read: () => ({
      cause:
        'The server could not resolve a download address; its name service failed for a moment.',
      remedy: { kind: 'retry' },
    }),
  },
];

/** Reads a failed install's output: a cause with the lines that show it and a remedy, or abstains. */
export function diagnose(i: DoctorInput): Record<string, unknown> {
  const output = cleanOutput(i.output);
  if (!output) return { state: 'abstained', reason: 'There is no server output to read.' };
  const lines = output.split('\n');
  for (const rule of RULES) {
    const m = output.match(rule.match);
    if (!m) continue;
    const { cause, remedy } = rule.read(i, m);
    const quotes = lines.filter((l) => rule.match.test(l)).slice(0, 3);
    return { state: 'ready', cause, quotes: quotes.length ? quotes : [m[0]], remedy, output };
  }
  return {
    state: 'abstained',
    reason: `The output of "${i.step || 'the install'}" does not show a cause Tovra can stand behind.`,
  };
}
