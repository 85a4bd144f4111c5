import crypto from 'node:crypto';
import type { Context } from '../context.js';
import { HttpError, json } from '../router.js';
import { nowS } from '../util.js';
import { getProject, recordAudit, requireProject, topologyOf } from '../deps.js';
import { type MapNode, type Module, type RepoMap, buildMap, hashInt } from './map.js';

/*
 * The code map, simulated: a scan "reads" a repository over a few seconds (progress visible by
 * polling) and yields modules, links proven by quoted lines and placements on the system map.
 * What a scan ends in is chosen by the repository's name (see `outcomeOf`) or, for every
 * repository, by DEVCORE_CODEMAP_OUTCOME.
 */

export type Outcome = 'ready' | 'partial' | 'failed' | 'abstained' | 'truncated';

const OUTCOMES: Outcome[] = ['ready', 'partial', 'failed', 'abstained', 'truncated'];

/**
 * The knob: DEVCORE_CODEMAP_OUTCOME for every repository, else a word in the repository's name:
 * "partial", "fail", "abstain", "huge" or "monorepo" (truncated file list); anything else is ready.
 */
export function outcomeOf(repo: string, env: NodeJS.ProcessEnv): Outcome {
  const forced = env.DEVCORE_CODEMAP_OUTCOME as Outcome | undefined;
  if (forced && OUTCOMES.includes(forced)) return forced;
  const r = repo.toLowerCase();
  if (r.includes('partial')) return 'partial';
  if (r.includes('fail')) return 'failed';
  if (r.includes('abstain')) return 'abstained';
  if (r.includes('huge') || r.includes('monorepo')) return 'truncated';
  return 'ready';
}

type CodemapState = Record<string, Record<string, RepoMap>>;

const PHASES = [
  'Listing files',
  'Reading files',
  'Finding modules',
  'Verifying links against the code',
  'Placing modules on the system map',
];

const SCAN_MS = 4000;

const TICKS = 10;

export function codemapState(ctx: Context): CodemapState {
  return ctx.store.section<CodemapState>('remote.codemap', () => ({}));
}

/** Every module of a project's maps, with its repository, for the assistant's reads. */
export function modulesOf(ctx: Context, projectId: string): { repo: RepoMap; module: Module }[] {
  return Object.values(codemapState(ctx)[projectId] ?? {}).flatMap((repo) =>
    repo.modules.map((module) => ({ repo, module })),
  );
}

export function registerCodemap(ctx: Context): void {
  const { router } = ctx;
  const state = codemapState(ctx);
  const timers = new Map<string, NodeJS.Timeout>();
  ctx.onShutdown(() => {
    for (const t of timers.values()) clearTimeout(t);
    timers.clear();
  });

  // A scan that was running when the core stopped cannot finish; say so instead of spinning forever.
  for (const repos of Object.values(state)) {
    for (const m of Object.values(repos)) {
      if (m.status !== 'scanning') continue;
      m.status = 'failed';
      m.reason = 'The scan was interrupted when the core stopped.';
      delete m.progress;
      delete m.phase;
    }
  }

  router.get('/api/codemap', (req) => {
    const project = requireProject(ctx, req);
    const held = state[project.id] ?? {};
    const configured = project.repos ?? [];
    const order = [
      ...configured.filter((r) => held[r]),
      ...Object.keys(held).filter((r) => !configured.includes(r)),
    ];
    return { configured, repos: order.map((r) => held[r]) };
  });

  router.post('/api/codemap/scan', (req) => {
    const project = requireProject(ctx, req);
    const configured = project.repos ?? [];
    const one = req.query.get('repo');
    let repos: string[];
    if (one !== null && one !== '') {
      const held = state[project.id]?.[one];
      if (!configured.includes(one) && !held) {
        throw new HttpError(404, `Repository ${one} is not part of ${project.name}.`);
      }
      repos = [one];
    } else {
      if (!configured.length)
        throw new HttpError(
          409,
          `${project.name} has no repositories to scan. Add one to the project first.`,
        );
      repos = configured;
    }
    for (const repo of repos) startScan(project.id, repo);
    recordAudit(ctx, project.id, {
      kind: 'action',
      action: 'codemap.scan',
      actor: 'operator',
      summary: `Started a code map scan of ${repos.join(', ')}`,
    });
    return json({ scanning: repos }, 202);
  });

  function startScan(projectId: string, repo: string): void {
    const key = `${projectId}\u0000${repo}`;
    const repos = (state[projectId] ??= {});
    const prev = repos[repo];
    if (prev?.status === 'scanning' && timers.has(key)) return;
    const outcome = outcomeOf(repo, ctx.config.env);
    const total = outcome === 'truncated' ? 100_000 : 180 + (hashInt(repo) % 900);
    const map: RepoMap = prev ?? {
      repo,
      branch: 'main',
      sha: '',
      files: 0,
      scanned_at: null,
      status: 'scanning',
      truncated: false,
      blob_url: `https://github.com/${repo}/blob/main/`,
      modules: [],
      edges: [],
      links: [],
    };
    map.status = 'scanning';
    map.progress = 0;
    map.phase = PHASES[0];
    repos[repo] = map;
    ctx.store.changed();

    const prevFiles = prev?.files ?? 0;
    let tick = 0;
    const step = () => {
      tick += 1;
      const m = state[projectId]?.[repo];
      if (!m) {
        timers.delete(key);
        return;
      }
      if (tick < TICKS) {
        m.progress = Math.round((tick / TICKS) * 100) / 100;
        m.phase = PHASES[Math.min(PHASES.length - 1, Math.floor((tick / TICKS) * PHASES.length))];
        m.files = Math.round(total * Math.min(1, tick / (TICKS * 0.5)));
        ctx.store.changed();
        timers.set(key, setTimeout(step, SCAN_MS / TICKS / ctx.config.speed));
        return;
      }
      timers.delete(key);
      finishScan(ctx, projectId, m, outcome, total, prevFiles);
    };
    timers.set(key, setTimeout(step, SCAN_MS / TICKS / ctx.config.speed));
  }
}

function finishScan(
  ctx: Context,
  projectId: string,
  m: RepoMap,
  outcome: Outcome,
  total: number,
  prevFiles: number,
): void {
  delete m.progress;
  delete m.phase;
  m.scanned_at = Math.floor(nowS());
  delete m.reason;
  const project = getProject(ctx, projectId);
  const nodes: MapNode[] = project
    ? ((topologyOf(ctx, project).snapshot?.nodes ?? []) as MapNode[])
    : [];
  if (outcome === 'failed' || outcome === 'abstained') {
    // The last verified map (if any) stays; only the verdict changes.
    m.status = outcome;
    m.reason =
      outcome === 'failed'
        ? `The code host answered 404 for ${m.repo}: the connected token cannot read this repository.`
        : 'The agent could not verify enough links against the code to stand behind a map.';
    // Nothing new was read into the map; the count belongs to the map still shown.
    m.files = prevFiles;
    ctx.store.changed();
    return;
  }
  const built = buildMap(m.repo, nodes);
  m.sha = crypto.randomBytes(20).toString('hex');
  m.files = total;
  m.truncated = outcome === 'truncated';
  if (outcome === 'partial') {
    m.status = 'partial';
    m.reason = 'Tovra Cloud did not answer, so module purposes could not be written.';
    m.summary = undefined;
    m.modules = built.modules.map((x) => ({ ...x, purpose: `Code under ${x.paths[0]}` }));
    m.edges = built.edges.filter((e) => e.relation === 'imports');
    m.links = [];
  } else {
    m.status = 'ready';
    m.summary = built.summary;
    m.modules = m.truncated
      ? built.modules.slice(0, Math.ceil(built.modules.length * 0.7))
      : built.modules;
    const ids = new Set(m.modules.map((x) => x.id));
    m.edges = built.edges.filter((e) => ids.has(e.source) && ids.has(e.target));
    m.links = built.links.filter((l) => ids.has(l.module));
  }
  ctx.store.changed();
}
