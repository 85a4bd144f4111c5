// Times one answer of the Ask screen: the real parser and the real answer view, with the app's
// and the screen's style sheets, so style and layout are part of the figure.
import { flushSync } from 'react-dom';
import { createRoot, type Root } from 'react-dom/client';
import '../../ui/src/assets/app.css';
import '../../ui/src/screens/ask/Ask.css';
import { parseAnswer } from '../../ui/src/screens/ask/answerFormat';
import { AnswerText } from '../../ui/src/screens/ask/AnswerText';
import type { Citation } from '../../ui/src/screens/ask/types';

const TOOLS = [
  'tovra_services',
  'tovra_metric_series',
  'tovra_incidents',
  'tovra_incident',
  'tovra_topology',
  'tovra_codemap',
  'tovra_recent_events',
  'tovra_watches',
];

/** An answer of about `bytes` characters citing each of `cites` reads at least once. */
function answerOf(
  bytes: number,
  cites: number,
  seed: number,
): { text: string; citations: Citation[] } {
  const citations: Citation[] = Array.from({ length: cites }, (_, i) => ({
    ref: `T${i + 1}`,
    claim: `Read ${i + 1}: checkout-api p95 at ${200 + i} ms over the last hour`,
    tool: TOOLS[i % TOOLS.length]!,
    args: { incident_id: `INC-${1000 + i}` },
  }));
  const parts: string[] = [`## Report ${seed}`];
  let n = 0;
  const cite = () => `[T${(n++ % cites) + 1}]`;
  while (parts.join('\n').length < bytes) {
    parts.push(
      `The **checkout \`api\` service** answered in ${seed % 97} ms while the cache missed. ${cite()}`,
      `- **Pods:** 3 of 3 ready, \`restarts=0\` ${cite()}`,
      `- Latency rose from 120 to 480 ms after deploy \`f78ff3c\` ${cite()}`,
      '1. Freeze the plan',
      '2. Approve it',
      '```',
      'kubectl -n shop scale deployment/storefront-web --replicas=5',
      '```',
      `### What changed ${cite()}`,
      '',
    );
  }
  return { text: parts.join('\n').slice(0, bytes), citations };
}

const stats = (xs: number[]) => {
  const s = [...xs].sort((a, b) => a - b);
  const q = (p: number) => s[Math.min(s.length - 1, Math.floor(p * s.length))]!;
  const r = (x: number) => Math.round(x * 100) / 100;
  return { median: r(q(0.5)), p95: r(q(0.95)), max: r(s[s.length - 1]!) };
};

export interface Params {
  bytes: number;
  cites: number;
}

/**
 * Parses and draws answer number `i` into the stage and forces style and layout; wall times in
 * milliseconds. The user-timing mark lets a trace find the task this ran in.
 */
function one(i: number, { bytes, cites }: Params) {
  const stage = document.getElementById('stage')!;
  // A different answer each time, as each new answer would be; made before the work is timed.
  const { text, citations } = prepared.get(i) ?? answerOf(bytes, cites, i + 10);
  prepared.delete(i);
  performance.mark(`ask-answer-${i}`);
  const known = new Set(citations.map((c) => c.ref));
  let t = performance.now();
  parseAnswer(text, (ref) => known.has(ref));
  const parsed = performance.now() - t;

  const host = document.createElement('div');
  stage.replaceChildren(host);
  const root = createRoot(host);
  t = performance.now();
  flushSync(() => root.render(<AnswerText text={text} citations={citations} />));
  const committed = performance.now() - t;
  // Reading a size makes the engine style and lay out the new answer now.
  void host.offsetHeight;
  const drawn = performance.now() - t;
  const links = host.querySelectorAll('a.ask-cite-ref').length;
  // Unmounted later by `cleanup`, outside what is measured.
  drawnRoots.push(root);
  return { parsed, committed, drawn, links };
}

const drawnRoots: Root[] = [];

/** Unmounts the answers drawn so far. */
function cleanup() {
  for (const root of drawnRoots.splice(0)) root.unmount();
  return true;
}

const prepared = new Map<number, ReturnType<typeof answerOf>>();

/** Makes answer number `i` ahead, in its own task, so a traced task holds only the work. */
function prepare(i: number, { bytes, cites }: Params) {
  prepared.set(i, answerOf(bytes, cites, i + 10));
}

/**
 * Draws answers `from`..`from + n - 1`, made ahead with `prepare`, one after another, and lets
 * the next rendering update run; for engines whose CPU time is read around the whole batch.
 */
async function many(from: number, n: number, p: Params) {
  for (let i = from; i < from + n; i++) one(i, p);
  await new Promise((r) => setTimeout(r, 50));
  return n;
}

/** A fixed piece of arithmetic, to tell a slow engine from a busy machine. */
function cpuCheck(): number {
  const t0 = performance.now();
  let x = 0;
  for (let k = 0; k < 5_000_000; k++) x = (x * 31 + k) % 1_000_003;
  return Math.round((performance.now() - t0) * 10) / 10 + (x < 0 ? 1 : 0);
}

/** Wall-clock statistics of `runs` answers after five warm-ups. */
function run({ bytes, cites, runs }: Params & { runs: number }) {
  const parse: number[] = [];
  const render: number[] = [];
  const commit: number[] = [];
  let links = 0;
  for (let i = -5; i < runs; i++) {
    const r = one(i, { bytes, cites });
    links = r.links;
    if (i >= 0) {
      parse.push(r.parsed);
      commit.push(r.committed);
      render.push(r.drawn);
    }
    if (i % 10 === 0) cleanup();
  }
  cleanup();
  return {
    bytes,
    cites,
    runs,
    cpuCheckMs: cpuCheck(),
    inlineLinks: links,
    parseMs: stats(parse),
    parseCommitMs: stats(commit),
    parseRenderLayoutMs: stats(render),
  };
}

declare global {
  interface Window {
    bench: {
      run: typeof run;
      one: typeof one;
      prepare: typeof prepare;
      many: typeof many;
      cleanup: typeof cleanup;
    };
  }
}
window.bench = { run, one, prepare, many, cleanup };
document.getElementById('state')!.textContent = 'loaded';
