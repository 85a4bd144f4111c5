import type { Context } from '../context.js';
import { auditOf, type IncidentLike, type ProjectLike, type ServiceLike } from '../deps.js';
import {
  CLOSED,
  SERVICE_HEALTH,
  latencyOf,
  statusLabel,
  type Composed,
  type Read,
} from './reading.js';

export function aboutIncident(
  ctx: Context,
  project: ProjectLike,
  id: string,
  incidents: IncidentLike[],
  services: ServiceLike[],
): Composed {
  const inc = incidents.find((i) => i.id === id);
  if (!inc) {
    const active = incidents.filter((i) => !CLOSED.has(i.status));
    return {
      reads: [
        {
          tool: 'tovra_incidents',
          args: {},
          claim: `${project.name} has ${active.length} active incident${active.length === 1 ? '' : 's'}`,
        },
      ],
      write: (cite) =>
        `I could not find **${id}** in ${project.name}.${cite(0)}${active.length ? ` The active ones are ${active.map((i) => `\`${i.id}\``).join(', ')}.` : ''}`,
      follow_ups: ['What changed or went wrong in the last hour?'],
      grounded: true,
    };
  }
  const trail = auditOf(ctx, project.id).filter((e) => e.incident_id === inc.id);
  const lastAudit = trail[trail.length - 1];
  const svc = services.find((s) => inc.entities.includes(s.entity));
  const reads: Read[] = [
    {
      tool: 'tovra_incident',
      args: { incident_id: inc.id },
      claim: `${inc.id} is ${statusLabel(inc.status)}: ${inc.title}`,
    },
    {
      tool: 'tovra_recent_events',
      args: { incident_id: inc.id },
      claim: lastAudit
        ? `Audit entry ${lastAudit.seq}: ${lastAudit.summary ?? lastAudit.action ?? lastAudit.kind}`
        : inc.events?.length
          ? `${inc.events[inc.events.length - 1]!.connector}: ${inc.events[inc.events.length - 1]!.summary}`
          : undefined,
    },
  ];
  if (svc)
    reads.push({
      tool: 'tovra_services',
      args: { entity: svc.entity },
      claim: `${svc.name} is ${SERVICE_HEALTH[svc.status] ?? svc.status}${latencyOf(svc)}`,
    });
  const d = inc.diagnosis?.diagnosis;
  const next = nextStep(inc);
  return {
    reads,
    write: (cite) => {
      const lines = [
        `## ${inc.id}: ${inc.title}`,
        `It is **${statusLabel(inc.status)}**, involving ${inc.entities.map((e) => `\`${e}\``).join(', ') || 'no named service'}.${cite(0)}`,
      ];
      // A flapping signal repeats itself: list the last three different ones, oldest first.
      const signals: string[] = [];
      for (const e of [...(inc.events ?? [])].reverse()) {
        const line = `${e.connector}: ${e.summary}`;
        if (!signals.includes(line)) signals.unshift(line);
        if (signals.length === 3) break;
      }
      if (signals.length) {
        lines.push('', '**Why it is open**');
        for (const line of signals) lines.push(`- ${line}`);
      }
      if (d?.root_cause) lines.push('', `**Cause:** ${d.root_cause}`);
      else if (inc.diagnosis?.abstain_reason)
        lines.push('', `Tovra could not prove a cause: ${inc.diagnosis.abstain_reason}`);
      if (svc)
        lines.push(
          '',
          `Right now ${svc.name} is ${SERVICE_HEALTH[svc.status] ?? svc.status}${latencyOf(svc)}.${cite(2)}`,
        );
      lines.push('', '**What to do**', next);
      if (reads[1]!.claim) lines.push('', `Last recorded step: ${reads[1]!.claim}.${cite(1)}`);
      return lines.join('\n');
    },
    follow_ups: CLOSED.has(inc.status)
      ? ['What changed or went wrong in the last hour?']
      : [`What would the fix for ${inc.id} change?`, 'How are my services doing right now?'],
    grounded: true,
  };
}

function nextStep(inc: IncidentLike): string {
  switch (inc.status) {
    case 'open':
      return inc.diagnosis
        ? 'Diagnose it again from the incident page.'
        : 'Ask for a diagnosis on the incident page ("Diagnose now").';
    case 'diagnosing':
      return 'Wait for the diagnosis; it is running now.';
    case 'diagnosed':
      return 'Tovra found a cause but no fix it can apply safely. Follow the cause by hand.';
    case 'awaiting_approval': {
      const p = inc.proposal;
      return p
        ? `Review the proposed fix \`${p.action_id}\` on \`${p.target}\` (risk ${p.risk}): freeze the plan, check its steps, then approve or deny it.`
        : 'Review the proposed fix, then approve or deny it.';
    }
    case 'executing':
    case 'verifying':
      return 'Nothing for now: the approved fix is running and Tovra is checking that the signals go away.';
    case 'stalled':
      return 'Look at the incident timeline: the fix did not move things as expected.';
    case 'abstained':
      return 'It needs a human: the evidence did not prove a cause. Start from the signals above.';
    default:
      return `Nothing: it ended ${statusLabel(inc.status)}.`;
  }
}

export function aboutService(
  entity: string,
  services: ServiceLike[],
  incidents: IncidentLike[],
): Composed {
  const svc = services.find((s) => s.entity === entity);
  if (!svc) {
    return {
      reads: [
        {
          tool: 'tovra_services',
          args: {},
          claim: `${services.length} watched service${services.length === 1 ? '' : 's'}; ${entity} is not among them`,
        },
      ],
      write: (cite) =>
        `\`${entity}\` is not among the watched services of this project.${cite(0)} Add a watch for it under Connectors.`,
      follow_ups: ['How are my services doing right now?'],
      grounded: true,
    };
  }
  const metric = svc.metrics.latency_ms ? 'latency_ms' : Object.keys(svc.metrics)[0];
  const series = metric ? svc.metrics[metric] : undefined;
  const values = series?.points.map((p) => p[1]) ?? [];
  const inc = svc.incident ? incidents.find((i) => i.id === svc.incident) : undefined;
  const reads: Read[] = [
    {
      tool: 'tovra_services',
      args: { entity },
      claim: `${svc.name} is ${SERVICE_HEALTH[svc.status] ?? svc.status}${latencyOf(svc)}`,
    },
  ];
  if (metric && series) {
    reads.push({
      tool: 'tovra_metric_series',
      args: { entity, metric },
      claim: values.length
        ? `${metric} over the last hour: ${fmt(Math.min(...values))} to ${fmt(Math.max(...values))}${series.unit ? ` ${series.unit}` : ''}, now ${fmt(series.last)}`
        : `${metric} is now ${fmt(series.last)}`,
    });
  }
  if (inc)
    reads.push({
      tool: 'tovra_incident',
      args: { incident_id: inc.id },
      claim: `${inc.id} is ${statusLabel(inc.status)}: ${inc.title}`,
    });
  return {
    reads,
    write: (cite) => {
      const lines = [
        `**${svc.name}** (${svc.connector}) is ${SERVICE_HEALTH[svc.status] ?? svc.status}${latencyOf(svc)}.${cite(0)}`,
      ];
      if (metric && series) {
        const trend =
          values.length > 1
            ? series.last > values[0]! * 1.2
              ? 'rising'
              : series.last < values[0]! * 0.8
                ? 'falling'
                : 'steady'
            : 'steady';
        lines.push('', `Its \`${metric}\` has been ${trend} over the last hour.${cite(1)}`);
      }
      if (inc)
        lines.push(
          '',
          `It is part of incident **${inc.id}**, which is ${statusLabel(inc.status)}.${cite(2)}`,
        );
      else if (svc.status === 'ok') lines.push('', 'No incident involves it.');
      return lines.join('\n');
    },
    follow_ups: inc
      ? [`Why is ${inc.id} open, and what should I do?`]
      : ['What changed or went wrong in the last hour?'],
    grounded: true,
  };
}

function fmt(n: number): string {
  return Math.abs(n) >= 100 ? String(Math.round(n)) : String(Math.round(n * 100) / 100);
}

export function aboutRecent(
  ctx: Context,
  project: ProjectLike,
  incidents: IncidentLike[],
): Composed {
  const hourAgo = Date.now() / 1000 - 3600;
  const recent = incidents.filter((i) => i.opened_at >= hourAgo || i.updated_at >= hourAgo);
  const trail = auditOf(ctx, project.id).filter((e) => Date.parse(e.ts) / 1000 >= hourAgo);
  const last = trail.slice(-5).reverse();
  const reads: Read[] = [
    {
      tool: 'tovra_incidents',
      args: { since: '1h' },
      claim: `${recent.length} incident${recent.length === 1 ? '' : 's'} opened or changed in the last hour`,
    },
    {
      tool: 'tovra_recent_events',
      args: { since: '1h' },
      claim: last.length
        ? `${trail.length} audit entries in the last hour, the latest #${last[0]!.seq}: ${last[0]!.summary ?? last[0]!.action ?? last[0]!.kind}`
        : undefined,
    },
  ];
  return {
    reads,
    write: (cite) => {
      const lines = ['## The last hour'];
      if (recent.length) {
        lines.push(
          `${recent.length} incident${recent.length === 1 ? '' : 's'} opened or moved:${cite(0)}`,
        );
        for (const i of recent.slice(0, 5))
          lines.push(`- **${i.id}** ${i.title}: ${statusLabel(i.status)}`);
      } else {
        lines.push(`No incident opened or moved.${cite(0)}`);
      }
      if (last.length) {
        lines.push('', `What Tovra recorded:${cite(1)}`);
        for (const e of last)
          lines.push(`- #${e.seq} ${e.action ?? e.kind}${e.summary ? `: ${e.summary}` : ''}`);
      }
      return lines.join('\n');
    },
    follow_ups: recent[0]
      ? [`Why is ${recent[0].id} open, and what should I do?`]
      : ['How are my services doing right now?'],
    grounded: true,
  };
}

export function aboutServices(services: ServiceLike[], incidents: IncidentLike[]): Composed {
  const troubled = services.filter((s) => s.status === 'critical' || s.status === 'warning');
  const active = incidents.filter((i) => !CLOSED.has(i.status));
  const counts = (['ok', 'warning', 'critical', 'unknown'] as const).map(
    (st) => [st, services.filter((s) => s.status === st).length] as const,
  );
  return {
    reads: [
      {
        tool: 'tovra_services',
        args: {},
        claim: services.length
          ? `Services: ${counts
              .filter(([, n]) => n)
              .map(([st, n]) => `${n} ${SERVICE_HEALTH[st]}`)
              .join(', ')}`
          : 'No watched services yet',
      },
      {
        tool: 'tovra_incidents',
        args: {},
        claim: `${active.length} active incident${active.length === 1 ? '' : 's'}`,
      },
    ],
    write: (cite) => {
      if (!services.length)
        return `Nothing is watched yet, so there is nothing to report.${cite(0)} Connect a provider and add watches.`;
      const lines = [
        troubled.length
          ? `**${troubled.length} of ${services.length} services need attention.**${cite(0)}`
          : services.length === 1
            ? `**The one watched service is healthy.**${cite(0)}`
            : `**All ${services.length} services are healthy.**${cite(0)}`,
      ];
      for (const s of troubled)
        lines.push(
          `- ${s.name}: ${SERVICE_HEALTH[s.status]}${latencyOf(s)}${s.incident ? ` (incident ${s.incident})` : ''}`,
        );
      const fast = services
        .filter((s) => s.metrics.latency_ms)
        .sort((a, b) => b.metrics.latency_ms!.last - a.metrics.latency_ms!.last)[0];
      if (fast) lines.push('', `The slowest response right now is ${fast.name}${latencyOf(fast)}.`);
      lines.push(
        '',
        active.length
          ? `${active.length} incident${active.length === 1 ? ' is' : 's are'} active.${cite(1)}`
          : `No incident is active.${cite(1)}`,
      );
      return lines.join('\n');
    },
    follow_ups: [
      ...(troubled[0] ? [`What is happening with ${troubled[0].name}?`] : []),
      'What changed or went wrong in the last hour?',
    ],
    grounded: true,
  };
}
