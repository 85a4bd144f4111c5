import type { Context } from '../context.js';
import { HttpError } from '../router.js';
import { BodyReader, nowS } from '../util.js';
import { cloudAvailable, recordAudit, requireProjectById, servicesOf } from '../deps.js';
import type { Nodes } from './nodes.js';

interface WatchState {
  enabled: boolean;
  enabled_at: number | null;
  /** Where alerts go; a secret address, so it is never answered back. */
  webhook?: string;
}

/** The watcher counts as silent after this long without a heartbeat. */
const SILENT_AFTER_S = 180;

/**
 * Outside watching by the hosted service, simulated: heartbeats come from whichever core watches
 * the project (this one, or the node's core while it answers), and sites count as down when the
 * simulation has their ping service failing.
 */
export function registerCloudWatch(ctx: Context, nodes: Nodes): void {
  const { router } = ctx;
  const state = ctx.store.section<Record<string, WatchState>>('remote.cloudwatch', () => ({}));

  const projectOf = (id: string) => requireProjectById(ctx, id);

  router.get('/api/cloud/watch/:project', async (req) => {
    const project = projectOf(req.params.project!);
    const available = cloudAvailable(ctx);
    const s = state[project.id] ?? { enabled: false, enabled_at: null };
    const urls = (project.domains ?? []).map((d) => (/^https?:\/\//.test(d) ? d : `https://${d}`));
    const out: Record<string, unknown> = {
      available,
      enabled: available && s.enabled,
      urls,
      alerts: [],
    };
    if (!available || !s.enabled) return out;

    const alerts: { id: string; kind: string; detail: string }[] = [];
    let heartbeat: number | null;
    const watcher = project.watcher;
    if (watcher && watcher.kind !== 'local' && watcher.node_id) {
      const node = nodes.find(watcher.node_id);
      if (node) await nodes.refresh([node]);
      heartbeat = node?.last_seen ?? null;
    } else {
      // This core is the watcher and it is answering: it reports every 30 seconds.
      const t = nowS();
      heartbeat = Math.max(s.enabled_at ?? t, t - (t % 30));
    }
    const quietSince = heartbeat ?? s.enabled_at ?? nowS();
    if (nowS() - quietSince >= SILENT_AFTER_S) {
      alerts.push({
        id: `${project.id}-core-silent`,
        kind: 'core_silent',
        detail: 'No heartbeat for 3 minutes',
      });
    }
    for (const svc of servicesOf(ctx, project.id)) {
      if (svc.widget !== 'ping' || svc.status !== 'critical') continue;
      const site = urls.find(
        (u) => svc.name.includes(new URL(u).hostname) || svc.entity.includes(new URL(u).hostname),
      );
      alerts.push({
        id: `${project.id}-down-${svc.entity}`,
        kind: 'site_down',
        detail: site ?? svc.name,
      });
    }
    out.alerts = alerts;
    if (heartbeat !== null) out.last_heartbeat = Math.floor(heartbeat);
    return out;
  });

  router.post('/api/cloud/watch/:project', (req) => {
    const project = projectOf(req.params.project!);
    const b = new BodyReader(req.body);
    const enabled = b.bool('enabled', { required: true });
    const webhook = b.str('webhook', { max: 500 })?.trim();
    if (webhook) {
      let ok = false;
      try {
        ok = new URL(webhook).protocol === 'https:';
      } catch {
        ok = false;
      }
      if (!ok)
        b.problems.push({
          loc: ['body', 'webhook'],
          msg: 'Give an https:// webhook address',
          type: 'url_parsing',
        });
    }
    b.done();
    if (!cloudAvailable(ctx)) {
      throw new HttpError(
        409,
        "Watching from Tovra Cloud needs Tovra's hosted models. Set them up under Settings, Inference.",
      );
    }
    const prev = state[project.id];
    const next: WatchState = {
      enabled: enabled!,
      enabled_at: enabled ? (prev?.enabled ? prev.enabled_at : nowS()) : null,
      webhook: webhook || prev?.webhook,
    };
    state[project.id] = next;
    ctx.store.changed();
    if (prev?.enabled !== next.enabled || webhook) {
      recordAudit(ctx, project.id, {
        kind: 'action',
        action: enabled ? 'cloud_watch.enable' : 'cloud_watch.disable',
        actor: 'operator',
        summary: enabled
          ? `Tovra Cloud watches ${project.name} from outside${webhook ? ' and alerts a Slack webhook' : ''}`
          : `Tovra Cloud stopped watching ${project.name}`,
      });
    }
    return { enabled: next.enabled };
  });
}
