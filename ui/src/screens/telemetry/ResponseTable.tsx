import { memo, useLayoutEffect, useMemo, useRef } from 'react';
import { BreakableName } from '../../frame/BreakableName';
import { navigate } from '../../frame/routes';
import { Cue } from './Cue';
import { Sparkline } from './Sparkline';
import { markerTone } from './status';
import { useListWindow } from './useListWindow';
import type { ServiceTelemetry } from './types';
import {
  endpointsLine,
  newestPointTime,
  nowCell,
  orderRows,
  type RowOrder,
  statusCodeCell,
  upCell,
} from './view';

// Height of one row; measured rows raise it.
const ROW_HEIGHT = 49;

export function ResponseTable({ services }: { services: ServiceTelemetry[] }) {
  const previous = useRef<RowOrder | undefined>(undefined);
  const order = useMemo(() => orderRows(services, previous.current), [services]);
  previous.current = order;
  const { rows } = order;
  const body = useRef<HTMLTableSectionElement>(null);
  const win = useListWindow(body, rows.length, { rowHeight: ROW_HEIGHT, gap: 0 });
  const { active, fit, from, to } = win;
  // Measuring forces a layout: only when other rows came into view, not at every sample.
  useLayoutEffect(() => {
    if (!active || !body.current) return;
    let tallest = 0;
    for (const tr of body.current.rows) {
      if (!tr.classList.contains('tm-spacer'))
        tallest = Math.max(tallest, tr.getBoundingClientRect().height);
    }
    fit(tallest);
  }, [active, fit, from, to]);
  if (rows.length === 0) return null;
  return (
    <section className="card tm-response">
      <h2>Live response times</h2>
      <p className="tm-muted">{endpointsLine(rows.length)}</p>
      <table
        className={active ? 'table tm-response-table tm-response-long' : 'table tm-response-table'}
        aria-rowcount={rows.length + 1}
      >
        <caption className="tm-sr">Response time, status and availability per endpoint</caption>
        <thead>
          <tr aria-rowindex={1}>
            <th>Endpoint</th>
            <th>Now</th>
            <th>Last hour</th>
            <th>Status</th>
            <th>Up</th>
          </tr>
        </thead>
        <tbody ref={body}>
          {win.top > 0 ? <Spacer height={win.top} /> : null}
          {rows.slice(win.from, win.to).map((s, i) => (
            <ResponseRow
              key={s.entity}
              service={s}
              index={win.from + i + 2}
              height={active ? win.rowHeight : undefined}
            />
          ))}
          {win.bottom > 0 ? <Spacer height={win.bottom} /> : null}
        </tbody>
      </table>
    </section>
  );
}

/** Keeps the place of the rows that are not drawn. */
function Spacer({ height }: { height: number }) {
  return (
    <tr className="tm-spacer" aria-hidden="true">
      <td colSpan={5} style={{ height }} />
    </tr>
  );
}

export function StatusDot({ status }: { status: string }) {
  return <span className={`tm-dot tm-dot-${status}`} aria-hidden="true" />;
}

const ResponseRow = memo(function ResponseRow({
  service: s,
  index,
  height,
}: {
  service: ServiceTelemetry;
  index: number;
  height: number | undefined;
}) {
  return (
    <tr aria-rowindex={index} style={height === undefined ? undefined : { height }}>
      <td>
        <span className="tm-endpoint">
          <StatusDot status={s.status} />
          {s.incident ? (
            <button
              type="button"
              className="linkbtn wrap-any"
              onClick={() => navigate(`incidents/${s.incident}`)}
            >
              <BreakableName name={s.name} />
            </button>
          ) : (
            <b className="wrap-any">
              <BreakableName name={s.name} />
            </b>
          )}
        </span>
      </td>
      <td className="mono">
        <Cue trigger={newestPointTime(s, 'latency_ms')}>{nowCell(s)}</Cue>
      </td>
      <td className="tm-response-spark">
        <Sparkline
          points={s.metrics.get('latency_ms')?.points ?? []}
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
