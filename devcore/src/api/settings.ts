import type { Context } from '../context.js';
import { recordAudit } from '../audit.js';
import { resolveProject } from '../projects.js';
import { later } from '../util.js';
import { projectParamOf, BodyReader } from '../util.js';
import {
  cloudState,
  PERMISSION_MODES,
  simSettings,
  type CoreSettings,
} from '../sim/settings-store.js';

/** A saved secret as it may be shown: never the value, only enough to recognise it. */
function display(secret: string): string {
  if (!secret) return '';
  try {
    const u = new URL(secret);
    return `${u.protocol}//${u.host}/…${secret.slice(-4)}`;
  } catch {
    return `••••${secret.slice(-4)}`;
  }
}

interface Model {
  role: string;
  provider: string;
  model: string;
  purpose: string;
  key_env: string;
}

function models(ctx: Context): (Model & { configured: boolean })[] {
  const env = ctx.config.env;
  const list: Model[] = [
    {
      role: 'incident',
      provider: 'deepseek',
      model: env.DEEPSEEK_MODEL || 'deepseek-reasoner',
      purpose: 'Correlates signals and diagnoses incidents',
      key_env: 'DEEPSEEK_API_KEY',
    },
    {
      role: 'assistant',
      provider: 'kimi',
      model: env.KIMI_MODEL || 'kimi-k2-0905-preview',
      purpose: 'Summaries, Ask Tovra and the code map',
      key_env: 'KIMI_API_KEY',
    },
  ];
  // DEVCORE_MODELS: "configured" (default; the demo pretends both keys are set), "env" (read the
  // real variables), "none", or a comma list of providers that count as configured.
  const mode = env.DEVCORE_MODELS ?? 'configured';
  return list.map((m) => ({
    ...m,
    configured:
      mode === 'configured'
        ? true
        : mode === 'none'
          ? false
          : mode === 'env'
            ? !!env[m.key_env]
            : mode.split(',').includes(m.provider),
  }));
}

export function registerSettings(ctx: Context): void {
  const { router } = ctx;

  const view = () => {
    const s = simSettings(ctx);
    return {
      poll_interval: s.poll_interval,
      permission_mode: s.permission_mode,
      available_permission_modes: PERMISSION_MODES,
      slack_webhook: display(s.slack_webhook),
      discord_webhook: display(s.discord_webhook),
      pagerduty_key: display(s.pagerduty_key),
    };
  };

  router.get('/api/settings', view);

  router.post('/api/settings', (req) => {
    const b = new BodyReader(req.body);
    const poll = b.num('poll_interval', { min: 5, max: 86400 });
    const mode = b.str('permission_mode');
    if (mode !== undefined && !PERMISSION_MODES.some((m) => m.id === mode)) {
      b.problems.push({
        loc: ['body', 'permission_mode'],
        msg: `Input should be one of ${PERMISSION_MODES.map((m) => m.id).join(', ')}`,
        type: 'enum',
      });
    }
    const hooks: Partial<CoreSettings> = {};
    for (const key of ['slack_webhook', 'discord_webhook'] as const) {
      const v = b.str(key, { max: 500 })?.trim();
      if (v === undefined || v === '') continue;
      if (!/^https:\/\/\S+$/.test(v))
        b.problems.push({
          loc: ['body', key],
          msg: 'Must be an https address',
          type: 'url_scheme',
        });
      else hooks[key] = v;
    }
    const pd = b.str('pagerduty_key', { max: 200 })?.trim();
    if (pd) {
      if (!/^[A-Za-z0-9]{20,40}$/.test(pd))
        b.problems.push({
          loc: ['body', 'pagerduty_key'],
          msg: 'A routing key is 32 letters and digits',
          type: 'value_error',
        });
      else hooks.pagerduty_key = pd;
    }
    b.done();
    const s = simSettings(ctx);
    if (poll !== undefined) s.poll_interval = poll;
    if (mode !== undefined) s.permission_mode = mode;
    Object.assign(s, hooks);
    ctx.store.changed();
    const project = resolveProject(ctx, projectParamOf(req));
    if (project) {
      const changed = [
        poll !== undefined && 'poll interval',
        mode !== undefined && 'permission mode',
        ...Object.keys(hooks),
      ]
        .filter(Boolean)
        .join(', ');
      recordAudit(ctx, project.id, {
        kind: 'action',
        action: 'settings.update',
        actor: 'operator',
        summary: `Changed ${changed || 'nothing'}`,
      });
    }
    return view();
  });

  router.get('/api/settings/mcp', () => {
    const url = `http://127.0.0.1:${ctx.config.port}`;
    return {
      claude_code: `claude mcp add tovra --env TOVRA_CORE_URL=${url} --env TOVRA_API_TOKEN=\${TOVRA_API_TOKEN} -- npx -y @halvik/tovra mcp`,
      claude_desktop: {
        mcpServers: {
          tovra: {
            command: 'npx',
            args: ['-y', '@halvik/tovra', 'mcp'],
            env: { TOVRA_CORE_URL: url, TOVRA_API_TOKEN: '<paste the API token from Tovra>' },
          },
        },
      },
    };
  });

  router.get('/api/inference', () => {
    const runtimeMissing = ctx.config.env.DEVCORE_RUNTIME === 'missing';
    return {
      models: models(ctx),
      runtime_ready: !runtimeMissing,
      runtime_error: runtimeMissing
        ? 'the Pi worker runtime was not found in TOVRA_PI_RUNTIME_HOME'
        : '',
    };
  });

  router.post('/api/inference/test', async (req) => {
    // A real test sends one tiny request to each model; this takes a moment as well.
    await new Promise<void>((r) => later(Math.max(50, 900 / ctx.config.speed), r));
    if (req.signal.aborted) return undefined;
    return {
      results: models(ctx).map((m, i) => ({
        role: m.role,
        provider: m.provider,
        ok: m.configured,
        seconds: m.configured ? Math.round((0.6 + i * 0.55 + Math.random() * 0.4) * 100) / 100 : 0,
        error: m.configured ? '' : `${m.key_env} is not set`,
      })),
    };
  });

  router.get('/api/cloud/status', () => {
    const c = cloudState(ctx);
    return {
      configured: c.configured,
      balance_credits: c.configured ? c.balance_credits : null,
      error: c.configured ? '' : 'Tovra Cloud is not connected on this core.',
    };
  });

  router.delete(
    '/api/cloud/connection',
    (req) => {
      const c = cloudState(ctx);
      c.configured = false;
      ctx.store.changed();
      const project = resolveProject(ctx, projectParamOf(req));
      if (project)
        recordAudit(ctx, project.id, {
          kind: 'action',
          action: 'cloud.disconnect',
          actor: 'operator',
          summary: "Dropped the Tovra Cloud connection; models use this core's own keys",
        });
      return { ok: true };
    },
    { review: true },
  );
}
