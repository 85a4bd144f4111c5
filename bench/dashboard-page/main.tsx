// The real dashboard screen inside the real sidebar and page styles, over core answers recorded
// from a devcore (served by dashboard-bench.mjs). Polling timers are captured instead of run, so
// the benchmark decides when a poll happens; live metric messages are handed to the screen the
// way the main frame does it. Nothing in the screen is stubbed.
import '../../ui/src/assets/fonts';
import '../../ui/src/assets/app.css';
import { useMemo, useState, type Dispatch, type SetStateAction } from 'react';
import { flushSync } from 'react-dom';
import { createRoot } from 'react-dom/client';
import { dispatchLiveMessage } from '../../ui/src/core/live';
import type { PollSource } from '../../ui/src/core/poll';
import { ScopeContext } from '../../ui/src/core/scopeContext';
import { list, parseAnswer } from '../../ui/src/core/schema';
import { MetricSample, Project, type ProjectScope } from '../../ui/src/core/types';
import { AppContext, type AppState } from '../../ui/src/frame/AppContext';
import { LiveContext, type LiveState } from '../../ui/src/frame/LiveContext';
import { addSamples, incidentCounts } from '../../ui/src/frame/liveData';
import { Sidebar } from '../../ui/src/frame/Sidebar';
import Dashboard from '../../ui/src/screens/dashboard/index';
import { IncidentsAnswer } from '../../ui/src/domain/incidents/schema';
import type { Incident } from '../../ui/src/domain/incidents/types';
import { medianResponseMs } from '../../ui/src/screens/dashboard/logic';
import { mergeTelemetry } from '../../ui/src/screens/telemetry/merge';
import { loadTelemetry } from '../../ui/src/screens/telemetry/telemetryClient';
import { TelemetrySnapshot } from '../../ui/src/screens/telemetry/types';

// Every poll's timer, by its interval; run only when the benchmark says so.
const timers: { ms: number; fn: (() => void) | null }[] = [];
window.setInterval = ((fn: () => void, ms: number) => {
  timers.push({ ms, fn });
  return timers.length;
}) as unknown as typeof window.setInterval;
window.clearInterval = ((id: number) => {
  const t = timers[id - 1];
  if (t) t.fn = null;
}) as unknown as typeof window.clearInterval;

interface Fixtures {
  project: Project;
  incidents: Incident[];
  /** One live "metrics" message as the socket delivers it. */
  message: string;
}

let fixtures: Fixtures;
let setSamples: Dispatch<SetStateAction<MetricSample[]>> = () => undefined;
let messages = 0;
let lastSamples: MetricSample[] = [];

function Bench() {
  const [samples, set] = useState<MetricSample[]>([]);
  setSamples = set;
  const app = useMemo<AppState>(
    () => ({
      projects: [fixtures.project],
      project: fixtures.project,
      scope,
      selectProject: () => undefined,
      refreshProjects: async () => [fixtures.project],
      toasts: [],
      toast: () => undefined,
      version: 'bench',
      onboarding: false,
      setOnboarding: () => undefined,
    }),
    [],
  );
  const incidents = useMemo<PollSource<{ incidents: Incident[] }>>(
    () => ({
      data: { incidents: fixtures.incidents },
      error: undefined,
      loading: false,
      reload: async () => undefined,
    }),
    [],
  );
  const counts = useMemo(() => incidentCounts(fixtures.incidents), []);
  const live = useMemo<LiveState>(
    () => ({ incidents, liveEvents: [], samples, live: true, counts }),
    [incidents, samples, counts],
  );
  return (
    <AppContext.Provider value={app}>
      <ScopeContext.Provider value={scope}>
        <LiveContext.Provider value={live}>
          <div className="app">
            <Sidebar current="overview" />
            <main className="main">
              <Dashboard parts={['services']} />
            </main>
          </div>
        </LiveContext.Provider>
      </ScopeContext.Provider>
    </AppContext.Provider>
  );
}

let scope: ProjectScope;

/** Resolves once the frame after now has been drawn. */
function nextFrame(): Promise<void> {
  return new Promise((resolve) =>
    requestAnimationFrame(() => {
      const ch = new MessageChannel();
      ch.port1.onmessage = () => resolve();
      ch.port2.postMessage(0);
    }),
  );
}

/** Resolves at the first DOM change under `el` that satisfies `done` (checked after each). */
function changed(el: Node, done: () => boolean = () => true): Promise<void> {
  return new Promise((resolve) => {
    const obs = new MutationObserver(() => {
      if (!done()) return;
      obs.disconnect();
      resolve();
    });
    obs.observe(el, { subtree: true, childList: true, characterData: true, attributes: true });
  });
}

function lastTelemetryTiming() {
  const entries = performance
    .getEntriesByType('resource')
    .filter((e) => e.name.includes('/api/telemetry')) as PerformanceResourceTiming[];
  // Answers read in a worker are timed on the worker's timeline, not the page's.
  const e = entries[entries.length - 1];
  if (!e) return { requestMs: NaN, responseEnd: NaN };
  return { requestMs: e.responseEnd - e.startTime, responseEnd: e.responseEnd };
}

const drawn = () =>
  !!document.querySelector('.tm-view .tm-grid') && !!document.querySelector('.db-banner');

async function load(): Promise<void> {
  const [project, incidents, message] = await Promise.all([
    fetch('/fixtures/project').then((r) => r.json()),
    fetch('/fixtures/incidents').then((r) => r.json()),
    fetch('/fixtures/message').then((r) => r.text()),
  ]);
  // Parsed as the client's edge parses core answers, so the screen gets what it really gets.
  fixtures = {
    project: parseAnswer(Project, project),
    incidents: parseAnswer(IncidentsAnswer, { incidents }).incidents,
    message,
  };
  scope = { core: { url: '', token: 'bench' }, projectParam: project.id };
  document.getElementById('state')!.textContent = 'loaded';
}

/** Mounts the screen and waits for the services to be drawn. */
async function firstDraw() {
  const root = document.getElementById('root')!;
  const done = changed(root, drawn);
  const t0 = performance.now();
  createRoot(root).render(<Bench />);
  await done;
  const committed = performance.now();
  await nextFrame();
  const end = performance.now();
  const { requestMs, responseEnd } = lastTelemetryTiming();
  return {
    firstDrawMs: end - t0,
    telemetryRequestMs: requestMs,
    afterAnswerMs: end - responseEnd,
    commitToFrameMs: end - committed,
    cardsDrawn: document.querySelectorAll('.tm-grid article.tm-card').length,
    rowsDrawn: document.querySelectorAll('.tm-response-table tbody tr:not(.tm-spacer)').length,
  };
}

/** One telemetry poll: the timer fires, the answer comes, the view is redrawn. */
async function pollUpdate() {
  const view = document.querySelector('.tm-view')!;
  const done = changed(view);
  const t0 = performance.now();
  for (const t of timers) if (t.ms === 30_000 && t.fn) t.fn();
  await done;
  await nextFrame();
  const end = performance.now();
  const { requestMs, responseEnd } = lastTelemetryTiming();
  return { totalMs: end - t0, requestMs, afterAnswerMs: end - responseEnd };
}

/** One live metrics message: parsed and checked at the socket's edge, kept, merged and drawn. */
async function liveMessage() {
  messages += 1;
  const shift = messages * 5;
  const t0 = performance.now();
  let fresh: MetricSample[] = [];
  dispatchLiveMessage(fixtures.message, scope.projectParam, {
    onMetrics: (msg) => {
      fresh = msg.samples;
    },
    onEvents: () => undefined,
    onLive: () => undefined,
  });
  if (fresh.length === 0) throw new Error('the recorded message has no samples for the project');
  // Each message a little later than the last, as the core's would be.
  for (const s of fresh) s.ts += shift;
  const t1 = performance.now();
  flushSync(() => setSamples((kept) => (lastSamples = addSamples(kept, fresh))));
  const t2 = performance.now();
  void document.body.offsetHeight;
  const syncMs = performance.now() - t0;
  const phases = { parseMs: t1 - t0, renderMs: t2 - t1, layoutMs: performance.now() - t2 };
  await nextFrame();
  return { syncMs, ...phases, toFrameMs: performance.now() - t0, samples: fresh.length };
}

declare global {
  interface Window {
    bench: {
      load: typeof load;
      firstDraw: typeof firstDraw;
      pollUpdate: typeof pollUpdate;
      liveMessage: typeof liveMessage;
      parseOnly: typeof parseOnly;
      mergeOnly: typeof mergeOnly;
      workerRead: typeof workerRead;
    };
  }
}
/** The live merge alone over one answer and a full sample buffer, for comparison. */
async function mergeOnly() {
  const snapshot = parseAnswer(TelemetrySnapshot, await (await fetch('/api/telemetry')).json());
  const samples = parseAnswer(list(MetricSample), JSON.parse(fixtures.message).samples);
  for (const s of samples) s.ts += 1_000_000;
  const buffer = addSamples([], samples);
  const t0 = performance.now();
  const merged = mergeTelemetry(snapshot, buffer);
  const mergeMs = performance.now() - t0;
  const t1 = performance.now();
  medianResponseMs(merged);
  return { mergeMs, medianMs: performance.now() - t1 };
}

/** One telemetry answer read through the worker and unpacked, nothing drawn. */
async function workerRead() {
  const t0 = performance.now();
  const snapshot = await loadTelemetry('/api/telemetry?range=1h', scope.core);
  const t1 = performance.now();
  const merged = mergeTelemetry(snapshot, lastSamples);
  return {
    readMs: t1 - t0,
    mergeMs: performance.now() - t1,
    moved: merged.filter((s, i) => s !== snapshot.services[i]).length,
  };
}

/** JSON.parse of one telemetry answer alone, for comparison with the whole update. */
async function parseOnly() {
  const text = await (await fetch('/api/telemetry')).text();
  const t0 = performance.now();
  JSON.parse(text);
  return { parseMs: performance.now() - t0 };
}

window.bench = { load, firstDraw, pollUpdate, liveMessage, parseOnly, mergeOnly, workerRead };
