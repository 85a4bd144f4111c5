import type { Context } from '../context.js';
import { HttpError, json } from '../router.js';
import { BodyReader, nowS, withoutUserInfo } from '../util.js';
import { recordAudit, requireProjectById, savedCredentials } from '../deps.js';
import { newToken, NodeCores, type RunningCore } from './nodecore.js';
import { credentialRefusal, fetchRefusal, requestFailure } from './transport.js';
import { type NodeRec, Nodes, healthVersion, refusalFor, removeNodeData } from './nodes.js';

/*
 * The watcher-node routes: listing nodes, the deploy commands for a self-run node, registering a
 * node by its address, its connection and the credentials synced to it.
 */

function publicNode(n: NodeRec): Record<string, unknown> {
  const out: Record<string, unknown> = {
    id: n.id,
    name: n.name,
    kind: n.kind,
    last_seen: n.last_seen,
    status: n.status,
    project_id: n.project_id,
  };
  if (n.strategy) out.strategy = n.strategy;
  if (n.url) out.url = n.url;
  if (n.version) out.version = n.version;
  if (n.error) out.error = n.error;
  return out;
}

function projectOrThrow(ctx: Context, id: string | undefined) {
  if (!id)
    throw new HttpError(422, 'project_id is required.', [
      { loc: ['query', 'project_id'], msg: 'Field required', type: 'missing' },
    ]);
  return requireProjectById(ctx, id);
}

/** Image and chart the deploy commands name; the devcore never pulls them. */
const IMAGE = 'tovra/core';

const CHART = 'tovra/tovra-core';

export function registerNodes(ctx: Context, nodes: Nodes): void {
  const { router } = ctx;
  // Tokens handed out in deploy commands, per project, until a registration uses them.
  const deployTokens = new Map<string, { api: string; review: string }>();

  router.get('/api/nodes', async (req) => {
    const projectId = req.query.get('project_id');
    const list = nodes.list(projectId);
    await nodes.refresh(list);
    return { nodes: list.map(publicNode) };
  });

  router.get('/api/nodes/deploy-commands', (req) => {
    const project = projectOrThrow(ctx, req.query.get('project_id') ?? undefined);
    let t = deployTokens.get(project.id);
    if (!t) deployTokens.set(project.id, (t = { api: newToken(), review: newToken() }));
    const version = '3.1.0';
    return {
      docker:
        `docker run -d --name tovra-core --restart unless-stopped ` +
        `-p 127.0.0.1:8000:8000 -v tovra-data:/data ` +
        `-e TOVRA_API_TOKEN=${t.api} -e TOVRA_REVIEW_TOKEN=${t.review} ` +
        `${IMAGE}:${version} --port 8000`,
      helm:
        `helm upgrade --install tovra-core ${CHART} --version ${version} ` +
        `--namespace tovra --create-namespace ` +
        `--set auth.apiToken=${t.api} --set auth.reviewToken=${t.review} ` +
        `--set service.port=8000`,
      api_token: t.api,
      review_token: t.review,
    };
  });

  router.post('/api/nodes/register', async (req) => {
    const b = new BodyReader(req.body);
    const projectId = b.str('project_id', { required: true, nonBlank: true });
    const urlText = b.str('url', { required: true, nonBlank: true });
    const apiToken = b.str('api_token', { required: true, nonBlank: true });
    const reviewToken = b.str('review_token', { required: true, nonBlank: true });
    const nameText = b.str('name', { max: 200 });
    let url: URL | undefined;
    if (urlText) {
      try {
        url = new URL(urlText.trim());
        if (url.protocol !== 'http:' && url.protocol !== 'https:') throw new Error();
      } catch {
        url = undefined;
        b.problems.push({
          loc: ['body', 'url'],
          msg: 'Give an http:// or https:// address',
          type: 'url_parsing',
        });
      }
      // The tokens go to this address at once, and credentials later: refused before any connection.
      const why = url && credentialRefusal(url);
      if (why) b.problems.push({ loc: ['body', 'url'], msg: why, type: 'url_scheme' });
      // A port the HTTP client will not connect to would only time out later, with the wrong reason.
      const refused = url && !why && fetchRefusal(url);
      if (refused) b.problems.push({ loc: ['body', 'url'], msg: refused, type: 'url_port' });
    }
    b.done();
    const project = projectOrThrow(ctx, projectId);
    // The address without its user info: that is a password, and is neither kept nor shown.
    const base = url!.origin + url!.pathname.replace(/\/+$/, '');
    // The form sends the typed address as the name too.
    const name = withoutUserInfo(nameText?.trim() || base);

    const id = nodes.newId();
    nodes.reserve(id);
    try {
      return await registerAt(id, project.id, base, url!, name, apiToken!, reviewToken!);
    } catch (err) {
      // Whatever failed, nothing of the registration stays: no record, no node core, no folder.
      await nodes.remove(id);
      removeNodeData(NodeCores.dataDirFor(ctx, id));
      throw err;
    }
  });

  async function registerAt(
    id: string,
    projectId: string,
    base: string,
    url: URL,
    name: string,
    apiToken: string,
    reviewToken: string,
  ) {
    const project = { id: projectId };
    let node: NodeRec;
    const answers = await healthVersion(base, apiToken);
    if (answers !== null) {
      // A core already answers there: check that it takes the token before we rely on it.
      const probe = await fetch(`${base}/api/projects`, {
        headers: { Authorization: `Bearer ${apiToken}` },
        signal: AbortSignal.timeout(3000),
      }).catch(() => null);
      if (!probe || probe.status === 401 || probe.status === 403) {
        throw new HttpError(400, `The core at ${base} did not accept the API token.`);
      }
      await probe.arrayBuffer().catch(() => undefined);
      node = nodes.add({
        id,
        project_id: project.id,
        name,
        kind: 'self_deployed',
        url: base,
        version: answers || undefined,
        managed: false,
        api_token: apiToken,
        review_token: reviewToken,
      });
      node.status = 'online';
      node.last_seen = nowS();
    } else {
      // Nothing answers: the simulated deployment comes up now, as the deploy command would have
      // started it, with the tokens from the command. A loopback address keeps its port if free.
      const loopback =
        ['127.0.0.1', 'localhost', '[::1]'].includes(url.hostname) && url.protocol === 'http:';
      const port = loopback && url.port ? Number(url.port) : undefined;
      const draft: NodeRec = {
        id,
        project_id: project.id,
        name,
        kind: 'self_deployed',
        managed: true,
        port,
        last_seen: null,
        status: 'unknown',
        created_at: nowS(),
      };
      let core: RunningCore;
      try {
        core = await nodes.startManaged(draft, { api: apiToken, review: reviewToken });
      } catch (err) {
        throw new HttpError(
          502,
          `Could not reach a Tovra core at ${base}: ${(err as Error).message}`,
        );
      }
      node = nodes.add(
        { id, project_id: project.id, name, kind: 'self_deployed', managed: true, port },
        core,
      );
      node.version = (await healthVersion(core.url, core.apiToken)) || undefined;
    }
    deployTokens.delete(project.id);
    recordAudit(ctx, project.id, {
      kind: 'action',
      action: 'node.register',
      actor: 'operator',
      summary: `Registered watcher node ${node.name} (${node.id})`,
    });
    // Answered only once saved: a failed write undoes the record, and the caller cleans up the rest.
    await ctx.store.commit();
    return json({ id: node.id, node: publicNode(node) }, 201);
  }

  router.get('/api/nodes/:id/connection', async (req) => {
    const node = nodes.require(req.params.id!);
    return nodes.connection(node);
  });

  router.post('/api/nodes/:id/sync-credentials', async (req) => {
    const node = nodes.require(req.params.id!);
    const why = refusalFor(node);
    if (why)
      throw new HttpError(
        409,
        `The credentials were not sent to watcher node ${node.name}: ${why}`,
      );
    const conn = await nodes.connection(node);
    const creds = savedCredentials(ctx, node.project_id);
    const synced: string[] = [];
    const failed: string[] = [];
    for (const [connector, values] of Object.entries(creds)) {
      try {
        const res = await fetch(
          `${conn.url}/api/connectors/${encodeURIComponent(connector)}/connect?project_id=default`,
          {
            method: 'POST',
            headers: {
              Authorization: `Bearer ${conn.api_token}`,
              'Content-Type': 'application/json',
            },
            body: JSON.stringify(values),
            signal: AbortSignal.timeout(10_000),
          },
        );
        await res.arrayBuffer();
        (res.ok ? synced : failed).push(connector);
      } catch (err) {
        nodes.markOffline(node, requestFailure(err));
        throw new HttpError(
          502,
          `Could not reach watcher node ${node.name}: ${requestFailure(err)}`,
        );
      }
    }
    if (failed.length) {
      throw new HttpError(
        502,
        `Watcher node ${node.name} refused the credentials of ${failed.join(', ')}.`,
      );
    }
    recordAudit(ctx, node.project_id, {
      kind: 'action',
      action: 'node.sync_credentials',
      actor: 'operator',
      summary: synced.length
        ? `Handed the credentials of ${synced.join(', ')} to watcher node ${node.name}`
        : `No saved credentials to hand to watcher node ${node.name}`,
    });
    return { synced };
  });
}
