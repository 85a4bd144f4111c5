// Times one answer of the Ask screen: the real parser and the real answer view, with the app's
// and the screen's style sheets, so style and layout are part of the figure.
import { flushSync } from 'react-dom';
import { createRoot } from 'react-dom/client';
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

function run({ bytes, cites, runs }: { bytes: number; cites: number; runs: number }) {
  const stage = document.getElementById('stage')!;
  const parse: number[] = [];
  const render: number[] = [];
  const commit: number[] = [];
  let links = 0;
  for (let i = -5; i < runs; i++) {
    // A different answer each time, as each new answer would be.
    const { text, citations } = answerOf(bytes, cites, i + 10);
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
    links = host.querySelectorAll('a.ask-cite-ref').length;
    root.unmount();
    if (i >= 0) {
      parse.push(parsed);
      commit.push(committed);
      render.push(drawn);
    }
  }
  // A fixed piece of arithmetic, to tell a slow engine from a busy machine.
  const t0 = performance.now();
  let x = 0;
  for (let k = 0; k < 5_000_000; k++) x = (x * 31 + k) % 1_000_003;
  const cpuCheckMs = Math.round((performance.now() - t0) * 10) / 10 + (x < 0 ? 1 : 0);
  return {
    bytes,
    cites,
    runs,
    cpuCheckMs,
    inlineLinks: links,
    parseMs: stats(parse),
    parseCommitMs: stats(commit),
    parseRenderLayoutMs: stats(render),
  };
}

declare global {
  interface Window {
    bench: { run: typeof run };
  }
}
window.bench = { run };
document.getElementById('state')!.textContent = 'loaded';
