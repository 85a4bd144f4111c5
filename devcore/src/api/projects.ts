import type { Context } from '../context.js';
import { recordAudit } from '../audit.js';
import { provider } from '../catalog.js';
import { addWatch, connectionsOf, removeAllWatches, watchesOf } from '../connectors.js';
import {
  addProject,
  getProject,
  listProjects,
  PROJECT_ID_RE,
  removeProject,
  requireProjectById,
  setActiveProject,
  updateProject,
  type Project,
  type Watcher,
} from '../projects.js';
import { LIMITS } from '../limits.js';
import { HttpError, json } from '../router.js';
import { metricsOf } from '../sim/metrics.js';
import { domainUrl } from '../sim/service-specs.js';
import { saveScope, scopeOf } from '../sim/scope-store.js';
import { BodyReader, nowS, type Detail, validationError } from '../util.js';

const WATCHER_KINDS = ['local', 'ssh', 'self_deployed'];

/** Reads the editable project fields of a body's `project`; `partial` allows any subset. */
function readProjectFields(b: BodyReader, partial: boolean) {
  const p = b.nested('project', { required: true });
  if (!p) return { fields: {} as Partial<Project>, reader: p };
  const fields: Partial<Project> = {};
  const name = p.str('name', { required: !partial, nonBlank: true, max: 200 });
  if (name !== undefined) fields.name = name;
  for (const key of ['domains', 'repos', 'namespaces'] as const) {
    const list = p.strList(key, { max: 300, maxItems: LIMITS.projectListItems });
    if (list !== undefined) fields[key] = [...new Set(list.map((x) => x.trim()).filter(Boolean))];
  }
  const repoProblems: Detail[] = [];
  (fields.repos ?? []).forEach((r, i) => {
    if (!/^[\w.-]+\/[\w.-]+$/.test(r)) {
      repoProblems.push({
        loc: ['body', 'project', 'repos', i],
        msg: `"${r}" is not in the form owner/repo`,
        type: 'value_error',
      });
    }
  });
  (fields.namespaces ?? []).forEach((n, i) => {
    if (!/^[a-z0-9]([a-z0-9-]{0,61}[a-z0-9])?$/.test(n)) {
      repoProblems.push({
        loc: ['body', 'project', 'namespaces', i],
        msg: `"${n}" is not a valid namespace name`,
        type: 'value_error',
      });
    }
  });
  b.problems.push(...repoProblems);
  const w = p.nested('watcher');
  if (w) {
    const kind = w.str('kind', { required: true });
    const nodeId = w.obj.node_id;
    if (kind !== undefined && !WATCHER_KINDS.includes(kind)) {
      b.problems.push({
        loc: ['body', 'project', 'watcher', 'kind'],
        msg: "Input should be 'local', 'ssh' or 'self_deployed'",
        type: 'enum',
      });
    } else if (kind !== undefined) {
      if (kind !== 'local' && (typeof nodeId !== 'string' || nodeId === '')) {
        b.problems.push({
          loc: ['body', 'project', 'watcher', 'node_id'],
          msg: 'A node id is required for a remote watcher',
          type: 'missing',
        });
      }
      fields.watcher = {
        kind: kind as Watcher['kind'],
        node_id: kind === 'local' ? null : (nodeId as string),
      };
    }
  }
  return { fields, reader: p };
}

/** Starts the default watches of every connected provider: the core's "activate". */
function activate(ctx: Context, project: Project) {
  const started: { connector: string; target: string; watch_id: string }[] = [];
  const skipped: { connector: string; reason: string }[] = [];
  const conn = connectionsOf(ctx, project.id);
  const have = watchesOf(ctx, project.id);
  const interval = (id: string) => provider(id)?.interval || 60;
  const want: [string, string][] = [];
  for (const id of Object.keys(conn)) {
    const p = provider(id);
    if (!p) continue;
    if (!p.supports_watch) {
      skipped.push({ connector: id, reason: 'used on demand only' });
      continue;
    }
    const before = want.length;
    if (id === 'kubernetes') for (const ns of project.namespaces) want.push([id, `${ns}/*`]);
    if (id === 'github' || id === 'gitlab') for (const r of project.repos) want.push([id, r]);
    if (id === 'uptimerobot') for (const d of project.domains) want.push([id, domainUrl(d).url]);
    if (id === 'aws') want.push([id, 'cloudwatch:alarms']);
    if (want.length === before && !have.some((w) => w.connector === id)) {
      skipped.push({ connector: id, reason: 'nothing to watch yet; add a service on its page' });
    }
  }
  for (const [c, t] of want) {
    const existing = have.find((w) => w.connector === c && w.target === t);
    if (existing) {
      if (existing.status === 'paused') existing.status = 'healthy';
      started.push({ connector: c, target: t, watch_id: existing.watch_id });
      continue;
    }
    if (watchesOf(ctx, project.id).length >= LIMITS.watchesPerProject) {
      skipped.push({
        connector: c,
        reason: `${t}: the project already has ${LIMITS.watchesPerProject} watches, the most it can`,
      });
      continue;
    }
    const w = addWatch(ctx, project.id, c, t, interval(c));
    started.push({ connector: c, target: t, watch_id: w.watch_id });
  }
  for (const w of have) {
    if (!started.some((s) => s.watch_id === w.watch_id) && w.status !== 'paused') {
      started.push({ connector: w.connector, target: w.target, watch_id: w.watch_id });
    }
  }
  setActiveProject(ctx, project.id);
  recordAudit(ctx, project.id, {
    kind: 'action',
    action: 'project.activate',
    actor: 'operator',
    summary: `Watching ${started.length} service${started.length === 1 ? '' : 's'}${skipped.length ? `, ${skipped.length} skipped` : ''}`,
  });
  return { started, skipped };
}

interface Question {
  id: string;
  kind: 'single' | 'multi' | 'text';
  text: string;
  why: string;
  options: { label: string; entities: string[] }[];
}

/** Questions about the system, written from what the core knows of it. */
function questionsFor(ctx: Context, project: Project): Question[] {
  const ws = watchesOf(ctx, project.id);
  const components = [
    ...project.domains.map((d) => domainUrl(d).label),
    ...project.namespaces.map((n) => `namespace ${n}`),
    ...ws.filter((w) => w.connector === 'redis').map((w) => `redis ${w.target}`),
    ...ws.filter((w) => w.connector === 'aws' && w.target.startsWith('i-')).map((w) => w.target),
    ...project.repos,
  ];
  const comp = (pred: (c: string) => boolean) => components.filter(pred);
  return [
    {
      id: 'criticality',
      kind: 'single',
      text: `How critical is ${project.name} to the client's business?`,
      why: 'Decides how quickly Tovra escalates and how cautious its proposals are.',
      options: [
        {
          label: 'Revenue-critical: every minute down costs money',
          entities: comp((c) => c.includes('checkout') || c.includes('payments')),
        },
        { label: 'Important, but a short outage is tolerable', entities: [] },
        { label: 'Internal or experimental', entities: [] },
      ],
    },
    {
      id: 'priorities',
      kind: 'multi',
      text: 'Which parts matter most when several things break at once?',
      why: 'Tovra diagnoses these first and mentions them first in alerts.',
      options: [
        { label: 'Checkout and payments', entities: comp((c) => /checkout|payments/.test(c)) },
        { label: 'The public storefront', entities: comp((c) => /shop|storefront/.test(c)) },
        { label: 'Sessions and caches', entities: comp((c) => c.startsWith('redis')) },
        { label: 'Background workers', entities: comp((c) => c.startsWith('i-')) },
      ],
    },
    {
      id: 'observe_only',
      kind: 'multi',
      text: 'Which components must Tovra only watch, never change?',
      why: 'Tovra never proposes a change to these and refuses an approval for one.',
      options: [
        { label: 'The orders database', entities: ['orders-postgres'] },
        { label: 'Redis caches', entities: comp((c) => c.startsWith('redis')) },
        { label: 'The payments namespace', entities: comp((c) => c === 'namespace payments') },
      ],
    },
    {
      id: 'healthy',
      kind: 'text',
      text: 'What does "healthy" mean for this system?',
      why: 'Lets Tovra judge a fix by your own service levels.',
      options: [],
    },
    {
      id: 'change_windows',
      kind: 'single',
      text: 'When may fixes run?',
      why: 'Tovra mentions the window when it asks for an approval.',
      options: [
        { label: 'Any time', entities: [] },
        { label: 'Business hours only', entities: [] },
        { label: 'Outside business hours only', entities: [] },
      ],
    },
  ];
}

export function registerProjects(ctx: Context): void {
  const { router } = ctx;

  router.get('/api/projects', () => ({ projects: listProjects(ctx) }));

  router.post('/api/projects', (req) => {
    const b = new BodyReader(req.body);
    const { fields, reader } = readProjectFields(b, false);
    const id = reader?.str('id', { required: true, nonBlank: true });
    if (id !== undefined && id !== 'default' && !PROJECT_ID_RE.test(id)) {
      b.problems.push({
        loc: ['body', 'project', 'id'],
        msg: 'Use lower-case letters, digits and "-" (at most 63)',
        type: 'string_pattern_mismatch',
      });
    }
    b.done();
    // A watcher node holds its project as "default"; placing it again replaces it.
    const existing = getProject(ctx, id!);
    if (existing && id !== 'default')
      throw new HttpError(409, `A project called ${id} already exists.`);
    if (!existing && listProjects(ctx).length >= LIMITS.projects) {
      const msg = `This core already holds ${LIMITS.projects} projects, the most it can; remove one first`;
      throw validationError([{ loc: ['body', 'project', 'id'], msg, type: 'too_long' }]);
    }
    const project = addProject(ctx, {
      id: id!,
      name: fields.name!,
      domains: fields.domains ?? [],
      repos: fields.repos ?? [],
      namespaces: fields.namespaces ?? [],
      watcher: fields.watcher ?? { kind: 'local', node_id: null },
    });
    // The project being set up is what unscoped requests (repository checks) are about until
    // another one is activated.
    if (id !== 'default') setActiveProject(ctx, project.id);
    recordAudit(ctx, project.id, {
      kind: 'action',
      action: 'project.create',
      actor: 'operator',
      summary: `Created project ${project.name}`,
    });
    return json({ project }, 201);
  });

  router.get('/api/projects/:id', (req) => ({ project: requireProjectById(ctx, req.params.id!) }));

  router.put('/api/projects/:id', (req) => {
    const target = requireProjectById(ctx, req.params.id!);
    const b = new BodyReader(req.body);
    const { fields } = readProjectFields(b, true);
    b.done();
    const project = updateProject(ctx, target.id, fields);
    const changed = Object.keys(fields).join(', ');
    recordAudit(ctx, project.id, {
      kind: 'action',
      action: 'project.update',
      actor: 'operator',
      summary: `Updated ${changed || 'nothing'}`,
    });
    return { project };
  });

  router.delete('/api/projects/:id', (req) => {
    // Only the project of exactly this id: "default" must never stand for another project here.
    const id = req.params.id!;
    const project = getProject(ctx, id);
    if (!project) throw new HttpError(404, `Project ${id} not found.`);
    const stopped = removeAllWatches(ctx, project.id);
    metricsOf(ctx).forget(project.id);
    removeProject(ctx, project.id);
    recordAudit(ctx, project.id, {
      kind: 'action',
      action: 'project.remove',
      actor: 'operator',
      summary: `Removed project ${project.name}; stopped ${stopped} watches`,
    });
    return { ok: true };
  });

  router.post('/api/projects/:id/activate', (req) =>
    activate(ctx, requireProjectById(ctx, req.params.id!)),
  );

  router.get('/api/projects/:id/scope', (req) => {
    const project = requireProjectById(ctx, req.params.id!);
    return { scope: scopeOf(ctx, project.id) };
  });

  router.post('/api/projects/:id/scope/questions', (req) => {
    const project = requireProjectById(ctx, req.params.id!);
    if (
      !project.domains.length &&
      !project.repos.length &&
      !Object.keys(connectionsOf(ctx, project.id)).length
    ) {
      return {
        status: 'not_ready',
        reason:
          'Tovra knows nothing about this system yet. Add a domain, a repository or a connector, then try again.',
      };
    }
    return { status: 'ready', questions: questionsFor(ctx, project) };
  });

  router.post('/api/projects/:id/scope/answers', (req) => {
    const project = requireProjectById(ctx, req.params.id!);
    const b = new BodyReader(req.body);
    const answers = b.nested('answers', { required: true });
    const qs = questionsFor(ctx, project);
    const read: Record<string, { options: string[]; text: string }> = {};
    if (answers) {
      for (const [qid, raw] of Object.entries(answers.obj)) {
        const q = qs.find((x) => x.id === qid);
        if (!q) {
          b.problems.push({
            loc: ['body', 'answers', qid],
            msg: 'Unknown question',
            type: 'value_error',
          });
          continue;
        }
        // An answer that is not an object is a problem of its own; reading its fields would find none.
        const a = new BodyReader(raw, ['body', 'answers', qid]);
        if (a.problems.length) {
          b.problems.push(...a.problems);
          continue;
        }
        (a as { problems: Detail[] }).problems = b.problems;
        const options = a.strList('options') ?? [];
        const text = a.str('text', { max: 500 }) ?? '';
        for (const o of options) {
          if (!q.options.some((x) => x.label === o)) {
            b.problems.push({
              loc: ['body', 'answers', qid, 'options'],
              msg: `"${o}" is not an option of this question`,
              type: 'value_error',
            });
          }
        }
        if (q.kind === 'single' && options.length > 1) {
          b.problems.push({
            loc: ['body', 'answers', qid, 'options'],
            msg: 'Choose exactly one option',
            type: 'value_error',
          });
        }
        read[qid] = { options, text: text.trim() };
      }
    }
    if (b.problems.length) throw validationError(b.problems);
    const ents = (qid: string) => [
      ...new Set(
        (read[qid]?.options ?? []).flatMap((o) =>
          qs.find((q) => q.id === qid)!.options.find((x) => x.label === o)!.entities.length
            ? qs.find((q) => q.id === qid)!.options.find((x) => x.label === o)!.entities
            : [o],
        ),
      ),
    ];
    const crit = read.criticality?.options[0] ?? '';
    saveScope(ctx, project.id, {
      criticality: crit ? crit.split(':')[0]!.toLowerCase() : (read.criticality?.text ?? ''),
      in_scope: ents('priorities'),
      out_of_scope: ents('observe_only'),
      ...(read.healthy?.text ? { slo_notes: read.healthy.text } : {}),
      ...(read.change_windows?.options[0] || read.change_windows?.text
        ? {
            change_windows: [read.change_windows.options[0], read.change_windows.text]
              .filter(Boolean)
              .join('. '),
          }
        : {}),
      ...(read.priorities?.text || read.observe_only?.text
        ? {
            known_noise: [read.priorities?.text, read.observe_only?.text].filter(Boolean).join(' '),
          }
        : {}),
      updated_at: Math.floor(nowS()),
    });
    recordAudit(ctx, project.id, {
      kind: 'action',
      action: 'scope.save',
      actor: 'operator',
      summary: `Scope saved from ${Object.keys(read).length} answers`,
    });
    return { scope: scopeOf(ctx, project.id) };
  });
}
