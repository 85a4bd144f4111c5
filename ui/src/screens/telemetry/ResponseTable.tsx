import { memo } from 'react';
import { navigate } from '../../frame/routes';
import { Cue } from './Cue';
import { Sparkline } from './Sparkline';
import { markerTone } from './status';
import type { ServiceTelemetry } from './types';
import { endpointsLine, newestPointTime, nowCell, responseRows, statusCodeCell, upCell } from './view';

export function ResponseTable({ services }: { services: ServiceTelemetry[] }) {
  const rows = responseRows(services);
  if (rows.length === 0) return null;
  return (
    <section className="card tm-response">
      <h2>Live response times</h2>
      <p className="tm-muted">{endpointsLine(rows.length)}</p>
      <table className="table tm-response-table">
        <caption className="tm-sr">Response time, status and availability per endpoint</caption>
        <thead>
          <tr>
            <th>Endpoint</th>
            <th>Now</th>
            <th>Last hour</th>
            <th>Status</th>
            <th>Up</th>
          </tr>
        </thead>
        <tbody>
          {rows.map((s) => (
            <ResponseRow key={s.entity} service={s} />
          ))}
        </tbody>
      </table>
    </section>
  );
}

export function StatusDot({ status }: { status: string }) {
  return <span className={`tm-dot tm-dot-${status}`} aria-hidden="true" />;
}

const ResponseRow = memo(function ResponseRow({ service: s }: { service: ServiceTelemetry }) {
  return (
    <tr>
      <td>
        <span className="tm-endpoint">
          <StatusDot status={s.status} />
          {s.incident ? (
            <button type="button" className="linkbtn" onClick={() => navigate(`incidents/${s.incident}`)}>
              {s.name}
            </button>
          ) : (
            <b>{s.name}</b>
          )}
        </span>
      </td>
      <td className="mono">
        <Cue trigger={newestPointTime(s, 'latency_ms')}>{nowCell(s)}</Cue>
      </td>
      <td className="tm-response-spark">
        <Sparkline
          points={s.metrics.latency_ms?.points ?? []}
          height={28}
          min={0}
          unit=" ms"
          label={`${s.name} response time`}
          tone={markerTone(s.status)}
        />
      </td>
      <td className="mono">{statusCodeCell(s)}</td>
      <td className="mono">{upCell(s)}</td>
    </tr>
  );
});
