import type { Context } from '../context.js';
import { modulesOf } from '../codemap/scan.js';
import {
  auditOf,
  watchesOf,
  type IncidentLike,
  type ProjectLike,
  type ServiceLike,
} from '../deps.js';
import { CLOSED, latencyOf, statusLabel, type Composed, type Read } from './reading.js';

export function aboutModule(ctx: Context, project: ProjectLike, name: string): Composed {
  const all = modulesOf(ctx, project.id);
  const hit = all.find(({ module }) => module.name === name || module.id === name);
  if (!hit) {
    return {
      reads: [
        {
          tool: 'tovra_codemap',
          args: { module: name },
          claim: all.length
            ? `The code map has ${all.length} modules; none is called ${name}`
            : undefined,
        },
      ],
      write: (cite) =>
        all.length
          ? `The code map has no module called \`${name}\`.${cite(0)}`
          : `There is no code map of ${project.name} yet. Start a scan under Code map, then ask again.`,
      follow_ups: ['Explain how this system fits together.'],
      grounded: all.length > 0,
    };
  }
  const { repo, module } = hit;
  const uses = repo.edges.filter((e) => e.source === module.id);
  const usedBy = repo.edges.filter((e) => e.target === module.id);
  const placement = repo.links.find((l) => l.module === module.id);
  const nameOf = (id: string) => repo.modules.find((m) => m.id === id)?.name ?? id;
  const reads: Read[] = [
    {
      tool: 'tovra_codemap',
      args: { module: module.name, repo: repo.repo },
      claim: `${module.name} (${module.kind}) in ${repo.repo}: ${module.purpose}`,
    },
  ];
  if (placement)
    reads.push({
      tool: 'tovra_topology',
      args: { node: placement.node },
      claim: `${module.name} runs as ${placement.node}`,
    });
  return {
    reads,
    write: (cite) => {
      const lines = [
        `## ${module.name}`,
        `${module.purpose}${cite(0)}`,
        '',
        `Code: ${module.paths.map((p) => `\`${p}\``).join(', ')}`,
      ];
      if (uses.length) {
        lines.push('', '**Uses**');
        for (const e of uses)
          lines.push(`- ${e.relation} **${nameOf(e.target)}**, as \`${e.evidence.path}\` shows`);
      }
      if (usedBy.length) {
        lines.push('', '**Used by**');
        for (const e of usedBy) lines.push(`- **${nameOf(e.source)}** ${e.relation} it`);
      }
      const proof = uses[0] ?? usedBy[0];
      if (proof) lines.push('', '```', proof.evidence.text, '```');
      if (placement)
        lines.push('', `It runs as \`${placement.node}\` on the system map.${cite(1)}`);
      return lines.join('\n');
    },
    follow_ups: uses.length
      ? [`What does ${nameOf(uses[0]!.target)} do?`]
      : ['Explain how this system fits together.'],
    grounded: true,
  };
}

export function aboutSystem(ctx: Context, project: ProjectLike, services: ServiceLike[]): Composed {
  const mods = modulesOf(ctx, project.id);
  const byConnector = new Map<string, number>();
  for (const s of services) byConnector.set(s.connector, (byConnector.get(s.connector) ?? 0) + 1);
  const repos = [...new Set(mods.map((m) => m.repo))];
  const reads: Read[] = [
    {
      tool: 'tovra_topology',
      args: {},
      claim: services.length
        ? `${services.length} watched components from ${[...byConnector.keys()].join(', ')}`
        : undefined,
    },
    {
      tool: 'tovra_codemap',
      args: {},
      claim: mods.length
        ? `${mods.length} modules and ${repos.reduce((n, r) => n + r.edges.length, 0)} verified links in ${repos.map((r) => r.repo).join(', ')}`
        : undefined,
    },
  ];
  return {
    reads,
    write: (cite) => {
      const lines = [`## How ${project.name} fits together`];
      if (services.length) {
        lines.push(`Tovra watches ${services.length} components:${cite(0)}`);
        for (const [c, n] of byConnector)
          lines.push(
            `- ${c}: ${services
              .filter((s) => s.connector === c)
              .map((s) => s.name)
              .slice(0, 4)
              .join(', ')}${n > 4 ? ', …' : ''}`,
          );
      } else {
        lines.push(
          'Nothing is watched yet, so the system map is empty. Connect a provider and add watches.',
        );
      }
      if (mods.length) {
        for (const r of repos) {
          lines.push('', `**${r.repo}**${cite(1)}`, r.summary ?? `${r.modules.length} modules.`);
          const runs = r.links.map(
            (l) =>
              `\`${r.modules.find((m) => m.id === l.module)?.name ?? l.module}\` runs as \`${l.node}\``,
          );
          if (runs.length) lines.push(`Where the code runs: ${runs.join(', ')}.`);
        }
      } else {
        lines.push(
          '',
          'There is no code map yet; a scan under Code map would show how the code is split.',
        );
      }
      return lines.join('\n');
    },
    follow_ups: mods.length
      ? [`What does the ${mods[0]!.module.name} module do?`]
      : ['How are my services doing right now?'],
    grounded: true,
  };
}

/** One answer that reads with every tool, so each kind of citation can be followed. */
export function aboutEverything(
  ctx: Context,
  project: ProjectLike,
  services: ServiceLike[],
  incidents: IncidentLike[],
): Composed {
  const active = incidents.filter((i) => !CLOSED.has(i.status));
  const first = active[0] ?? incidents[0];
  const slowest = services
    .filter((s) => s.metrics.latency_ms)
    .sort((a, b) => b.metrics.latency_ms!.last - a.metrics.latency_ms!.last)[0];
  const mods = modulesOf(ctx, project.id);
  const watches = watchesOf(ctx, project.id);
  const trail = auditOf(ctx, project.id);
  const last = trail[trail.length - 1];
  const troubled = services.filter((s) => s.status === 'critical' || s.status === 'warning');
  const reads: Read[] = [
    {
      tool: 'tovra_services',
      args: {},
      claim: `${services.length} watched services, ${troubled.length} failing or degraded`,
    },
    {
      tool: 'tovra_metric_series',
      args: slowest ? { entity: slowest.entity, metric: 'latency_ms' } : {},
      claim: slowest ? `${slowest.name} answers${latencyOf(slowest)}` : undefined,
    },
    {
      tool: 'tovra_incidents',
      args: {},
      claim: `${active.length} active incident${active.length === 1 ? '' : 's'}`,
    },
    {
      tool: 'tovra_incident',
      args: first ? { incident_id: first.id } : {},
      claim: first ? `${first.id} is ${statusLabel(first.status)}: ${first.title}` : undefined,
    },
    { tool: 'tovra_topology', args: {}, claim: `${services.length} components on the system map` },
    {
      tool: 'tovra_codemap',
      args: {},
      claim: mods.length ? `${mods.length} modules in the code map` : 'No code map yet',
    },
    {
      tool: 'tovra_recent_events',
      args: { since: '1h' },
      claim: last
        ? `Latest audit entry #${last.seq}: ${last.summary ?? last.action ?? last.kind}`
        : 'Nothing recorded yet',
    },
    {
      tool: 'tovra_watches',
      args: {},
      claim: `${watches.length} watch${watches.length === 1 ? '' : 'es'}`,
    },
  ];
  return {
    reads,
    write: (cite) =>
      [
        `## Full report for ${project.name}`,
        `- **Services:** ${services.length} watched, ${troubled.length} failing or degraded.${cite(0)}`,
        `- **Slowest:** ${slowest ? `${slowest.name}${latencyOf(slowest)}` : 'no response times yet'}.${cite(1)}`,
        `- **Incidents:** ${active.length} active.${cite(2)}`,
        `- **First incident:** ${first ? `\`${first.id}\` ${first.title}` : 'none'}.${cite(3)}`,
        `- **System map:** ${services.length} components.${cite(4)}`,
        `- **Code map:** ${mods.length ? `${mods.length} modules` : 'not scanned yet'}.${cite(5)}`,
        `- **Recent:** ${last ? `entry #${last.seq}` : 'nothing recorded'}.${cite(6)}`,
        `- **Watches:** ${watches.length}.${cite(7)}`,
      ].join('\n'),
    follow_ups: first
      ? [
          `Why is ${first.id} open, and what should I do?`,
          'What changed or went wrong in the last hour?',
        ]
      : ['What changed or went wrong in the last hour?'],
    grounded: true,
  };
}

export function aboutWatches(ctx: Context, project: ProjectLike): Composed {
  const watches = watchesOf(ctx, project.id);
  const bad = watches.filter((w) => w.status !== 'healthy' && w.status !== 'paused');
  return {
    reads: [
      {
        tool: 'tovra_watches',
        args: {},
        claim: `${watches.length} watch${watches.length === 1 ? '' : 'es'}, ${bad.length} with problems`,
      },
    ],
    write: (cite) => {
      if (!watches.length)
        return `${project.name} has no active watches.${cite(0)} Connect a provider and add the services Tovra should poll.`;
      const lines = [
        `${project.name} has ${watches.length} watch${watches.length === 1 ? '' : 'es'}:${cite(0)}`,
      ];
      for (const w of watches)
        lines.push(
          `- \`${w.connector}\` ${w.target}: every ${w.interval} s, ${w.status}${w.last_error ? ` (${w.last_error})` : ''}`,
        );
      return lines.join('\n');
    },
    follow_ups: ['How are my services doing right now?'],
    grounded: true,
  };
}

export function general(question: string): Composed {
  return {
    reads: [],
    write: () =>
      `I read nothing of this project for that, so here is general guidance: ${question.trim().replace(/\?*$/, '')} depends on how the system is set up. Ask about a service, an incident or a module and I will check the live data.`,
    follow_ups: ['How are my services doing right now?'],
    grounded: false,
  };
}
