import { Link2 } from 'lucide-react';
import { useLayoutEffect, useRef } from 'react';
import { EmptyState } from '../../frame/EmptyState';
import { LoadingGate } from '../../frame/LoadingGate';
import { ResponseTable } from './ResponseTable';
import { ServiceCard } from './ServiceCard';
import type { ServiceTelemetry } from './types';
import { useListWindow } from './useListWindow';
import type { MergedTelemetry } from './useTelemetry';
import './Telemetry.css';

/** How every watched service is doing: the response table, then one card per service. */
export function ServicesView({
  telemetry,
  hasConnectors,
}: {
  telemetry: MergedTelemetry;
  hasConnectors: boolean;
}) {
  return (
    <LoadingGate source={telemetry.source}>
      {() => {
        const services = telemetry.services;
        if (services.length === 0) {
          return hasConnectors ? (
            <EmptyState title="Waiting for the first measurements">
              Tovra records each service every time it polls it. The first numbers appear within a
              minute.
            </EmptyState>
          ) : (
            <EmptyState title="No services to show yet">
              Connect infrastructure to see its status, CPU and response times here.{' '}
              <a href="#/connectors" className="tm-link">
                <Link2 size={14} aria-hidden="true" /> Connectors
              </a>
            </EmptyState>
          );
        }
        return (
          <div className="tm-view">
            <ResponseTable services={services} />
            <CardGrid services={services} />
          </div>
        );
      }}
    </LoadingGate>
  );
}

const CARD_MIN_WIDTH = 290;
const CARD_GAP = 16;
// Height of the tallest card layout (an instance with its gauge); measured cards raise it.
const CARD_HEIGHT = 252;

/** One card per service, in snapshot order; a long grid draws only the rows near the viewport. */
function CardGrid({ services }: { services: ServiceTelemetry[] }) {
  const ref = useRef<HTMLDivElement>(null);
  const win = useListWindow(ref, services.length, {
    rowHeight: CARD_HEIGHT,
    gap: CARD_GAP,
    minColumn: CARD_MIN_WIDTH,
  });
  const { active, fit, from, to } = win;
  // Measuring forces a layout: only when other cards came into view, not at every sample.
  useLayoutEffect(() => {
    if (!active || !ref.current) return;
    let tallest = 0;
    for (const card of ref.current.children) tallest = Math.max(tallest, card.scrollHeight);
    fit(tallest);
  }, [active, fit, from, to]);
  return (
    <div
      ref={ref}
      className="tm-grid"
      style={
        active
          ? {
              gridTemplateColumns: `repeat(${win.columns}, minmax(0, 1fr))`,
              gridAutoRows: win.rowHeight,
              paddingTop: win.top,
              paddingBottom: win.bottom,
            }
          : undefined
      }
    >
      {services.slice(win.from, win.to).map((s) => (
        <ServiceCard key={s.entity} service={s} />
      ))}
    </div>
  );
}
