import { Link2 } from 'lucide-react';
import { EmptyState } from '../../frame/EmptyState';
import { LoadingGate } from '../../frame/LoadingGate';
import { ResponseTable } from './ResponseTable';
import { ServiceCard } from './ServiceCard';
import type { MergedTelemetry } from './useTelemetry';
import './Telemetry.css';

/** How every watched service is doing: the response table, then one card per service. */
export function ServicesView({ telemetry, hasConnectors }: { telemetry: MergedTelemetry; hasConnectors: boolean }) {
  return (
    <LoadingGate source={telemetry.source}>
      {() => {
        const services = telemetry.services;
        if (services.length === 0) {
          return hasConnectors ? (
            <EmptyState title="Waiting for the first measurements">
              Tovra records each service every time it polls it. The first numbers appear within a minute.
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
            <div className="tm-grid">
              {services.map((s) => (
                <ServiceCard key={s.entity} service={s} />
              ))}
            </div>
          </div>
        );
      }}
    </LoadingGate>
  );
}
