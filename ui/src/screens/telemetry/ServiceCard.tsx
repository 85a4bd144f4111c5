import { MessageSquare } from 'lucide-react';
import { memo, type ReactNode } from 'react';
import { byteSize, numberText } from '../../frame/format';
import { navigate } from '../../frame/routes';
import { ToneChip } from '../../frame/ToneChip';
import { Cue } from './Cue';
import { Gauge } from './Gauge';
import { StatusDot } from './ResponseTable';
import { Sparkline } from './Sparkline';
import { healthLabel, healthTone, markerTone } from './status';
import type { ServiceTelemetry } from './types';
import {
  genericMetrics,
  genericStat,
  lastOf,
  metricLabel,
  newestPointTime,
  percent,
  subLine,
  uptime,
} from './view';

function Stat({ label, value }: { label: string; value: ReactNode | undefined }) {
  return (
    <div className="tm-stat">
      <div className="tm-stat-label">{label}</div>
      <div className="tm-stat-value">
        {value === undefined ? <span className="tm-nm">not measured</span> : value}
      </div>
    </div>
  );
}

const fmt = (v: number | undefined, f: (n: number) => string = (n) => numberText(n)) =>
  v === undefined ? undefined : f(v);

/** One service: a common frame around the layout its `widget` asks for. */
export const ServiceCard = memo(function ServiceCard({
  service: s,
}: {
  service: ServiceTelemetry;
}) {
  const label = healthLabel(s.status);
  const border =
    s.status === 'critical'
      ? ' tm-card-critical'
      : s.status === 'warning'
        ? ' tm-card-warning'
        : '';
  return (
    <article className={`card tm-card${border}`} aria-label={`${s.name}, ${label}`}>
      <header className="tm-card-head">
        <StatusDot status={s.status} />
        <div className="tm-card-title">
          <div className="tm-card-name">
            <bdi>{s.name}</bdi>
          </div>
          <div className="tm-muted tm-card-sub">{subLine(s)}</div>
        </div>
        {s.incident ? (
          <button
            type="button"
            className="tm-incident-chip"
            onClick={() => navigate(`incidents/${s.incident}`)}
          >
            <ToneChip tone="red">{s.incident}</ToneChip>
          </button>
        ) : (
          <ToneChip tone={healthTone(s.status)}>{label}</ToneChip>
        )}
        <a
          className="tm-ask"
          href={`#/chat/service/${encodeURIComponent(s.entity)}`}
          aria-label={`Ask Tovra about ${s.name}`}
          title="Ask Tovra about this"
        >
          <MessageSquare size={14} aria-hidden="true" />
        </a>
      </header>
      <CardBody service={s} />
    </article>
  );
});

function CardBody({ service: s }: { service: ServiceTelemetry }) {
  const tone = markerTone(s.status);
  const points = (metric: string) => s.metrics.get(metric)?.points ?? [];
  switch (s.widget) {
    case 'instance': {
      const failed = lastOf(s, 'status_check_failed');
      return (
        <>
          <div className="tm-top">
            <Gauge value={lastOf(s, 'cpu_percent')} label="CPU" />
            <div className="tm-col">
              <Stat label="Network in" value={fmt(lastOf(s, 'network_in_bytes'), byteSize)} />
              <Stat label="Network out" value={fmt(lastOf(s, 'network_out_bytes'), byteSize)} />
              <Stat
                label="Status checks"
                value={failed === undefined ? undefined : failed !== 0 ? 'failing' : 'passing'}
              />
            </div>
          </div>
          <Sparkline
            points={points('cpu_percent')}
            label={`${s.name} CPU`}
            unit="%"
            min={0}
            max={100}
            tone={tone}
          />
        </>
      );
    }
    case 'ping': {
      const latency = lastOf(s, 'latency_ms');
      const code = lastOf(s, 'status_code');
      const avail = uptime(s);
      return (
        <>
          <div className="tm-big">
            <Cue trigger={newestPointTime(s, 'latency_ms')}>
              {latency === undefined ? '—' : Math.round(latency)}
            </Cue>
            <span className="tm-big-unit">ms</span>
          </div>
          <Sparkline
            points={points('latency_ms')}
            label={`${s.name} response time`}
            unit=" ms"
            min={0}
            tone={tone}
          />
          <div className="tm-row3">
            <Stat label="Availability" value={fmt(avail, percent)} />
            <Stat label="Uptime 7d" value={fmt(lastOf(s, 'uptime_7d'), percent)} />
            <Stat
              label="Status"
              value={code === undefined ? undefined : code === 0 ? 'no response' : String(code)}
            />
          </div>
        </>
      );
    }
    case 'pods': {
      const ready = lastOf(s, 'pods_ready');
      const total = lastOf(s, 'pods_total');
      return (
        <>
          <div className="tm-big">
            <Cue>{ready === undefined ? '—' : numberText(ready)}</Cue>
            <span className="tm-big-unit">{`of ${total === undefined ? '—' : numberText(total)} pods ready`}</span>
          </div>
          <Sparkline
            points={points('pods_ready')}
            label={`${s.name} ready pods`}
            min={0}
            tone={tone}
          />
          <div className="tm-row3">
            <Stat label="Restarts" value={fmt(lastOf(s, 'restarts'))} />
            <Stat
              label="CPU"
              value={fmt(lastOf(s, 'cpu_cores'), (v) => `${numberText(v)} cores`)}
            />
            <Stat label="Memory" value={fmt(lastOf(s, 'memory_bytes'), byteSize)} />
          </div>
        </>
      );
    }
    case 'cache': {
      const ratio = lastOf(s, 'memory_ratio');
      return (
        <div className="tm-top">
          <Gauge
            value={ratio === undefined ? undefined : ratio * 100}
            label="Memory"
            warning={75}
            critical={90}
          />
          <div className="tm-col">
            <Stat label="Clients" value={fmt(lastOf(s, 'connected_clients'))} />
            <Stat label="Evicted keys" value={fmt(lastOf(s, 'evicted_keys'))} />
            <Stat label="Rejected" value={fmt(lastOf(s, 'rejected_connections'))} />
          </div>
        </div>
      );
    }
    default:
      return <GenericBody service={s} />;
  }
}

function GenericBody({ service: s }: { service: ServiceTelemetry }) {
  const metrics = genericMetrics(s);
  const first = metrics[0];
  if (!first) {
    return (
      <p className="tm-muted">
        No samples yet. Tovra records them each time this service is polled.
      </p>
    );
  }
  const [name, series] = first;
  return (
    <>
      <div className="tm-big">
        <Cue>{series.last === undefined ? '—' : numberText(series.last)}</Cue>
        <span className="tm-big-unit">{metricLabel(name)}</span>
      </div>
      <Sparkline
        points={series.points}
        label={`${s.name} ${metricLabel(name)}`}
        unit={series.unit}
        min={0}
        tone={markerTone(s.status)}
      />
      {metrics.length > 1 ? (
        <div className="tm-row3">
          {metrics.slice(1, 4).map(([n, m]) => (
            <Stat key={n} label={metricLabel(n)} value={genericStat(m)} />
          ))}
        </div>
      ) : null}
    </>
  );
}
