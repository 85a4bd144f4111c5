import { FileText, MessageSquare, RefreshCw } from 'lucide-react';
import { useCallback, useState } from 'react';
import { errorText } from '../../core/errors';
import { usePoll } from '../../core/poll';
import { IgnoredAnswer } from '../../core/schema';
import { useScopedRequest } from '../../core/scoped';
import { useApp } from '../../frame/AppContext';
import { EmptyState } from '../../frame/EmptyState';
import { relativeTime } from '../../frame/format';
import { PageFrame, crumb } from '../../frame/PageFrame';
import { useBusy } from '../../frame/useBusy';
import {
  AbstainedPanel,
  DiagnosingPanel,
  DiagnosisPanel,
  NoFixPanel,
  NotDiagnosedPanel,
} from './DiagnosisPanels';
import { EvidenceCatalog } from './EvidenceCatalog';
import { citedRefs, detailPanels, modelResult, signalsLine } from './logic';
import { PlanPanel } from './PlanPanel';
import { SignalsPanel } from './SignalsPanel';
import { isActive } from '../../domain/incidents/status';
import { StatusChip } from './StatusChip';
import { Timeline } from './Timeline';
import { IncidentAnswer } from '../../domain/incidents/schema';
import type { Incident } from '../../domain/incidents/types';

export const DETAIL_POLL_MS = 4000;

/** The incident as the last poll showed it; every action reloads it rather than guessing. */
export function IncidentDetail({ id }: { id: string }) {
  const source = usePoll(`/api/incidents/${id}`, IncidentAnswer, DETAIL_POLL_MS);
  const { project } = useApp();
  const incident = source.data?.incident;
  // Plans decided from this screen: their buttons stay off until the incident has moved on.
  const [decided, setDecided] = useState<ReadonlySet<string>>(() => new Set());
  const onDecided = useCallback((hash: string) => setDecided((s) => new Set(s).add(hash)), []);

  if (!incident) {
    if (source.error !== undefined && !source.loading) {
      return (
        <PageFrame crumb="Incidents" title="Incident unavailable">
          <EmptyState title={source.error} />
        </PageFrame>
      );
    }
    return (
      <PageFrame crumb="Incidents" title="Loading…">
        <div className="skeleton" role="status" aria-label="Loading" />
      </PageFrame>
    );
  }
  return (
    <DetailView
      incident={incident}
      projectName={project?.name}
      reload={source.reload}
      stale={source.error}
      decided={decided}
      onDecided={onDecided}
    />
  );
}

interface DetailProps {
  incident: Incident;
  projectName?: string;
  reload(): Promise<void>;
  /** The last poll's failure while older data is shown. */
  stale: string | undefined;
  decided: ReadonlySet<string>;
  onDecided(planHash: string): void;
}

function DetailView({ incident, projectName, reload, stale, decided, onDecided }: DetailProps) {
  const request = useScopedRequest();
  const { toast } = useApp();
  const [busy, run] = useBusy();
  const active = isActive(incident.status);
  const panels = detailPanels(incident);
  const model = modelResult(incident);
  const events = incident.events;

  // Busy from the click until an answer asked for after the change is shown, so the buttons
  // never come back on the state the action just left.
  const act = (path: string, body?: unknown) =>
    run(async () => {
      try {
        await request(path, IgnoredAnswer, { method: 'POST', body });
        await reload();
      } catch (err) {
        toast(errorText(err), 'error');
      }
    });
  const base = `/api/incidents/${incident.id}`;
  const diagnose = () => act(`${base}/diagnose`);
  const dismiss = () => act(`${base}/dismiss`, { reason: 'dismissed from desktop' });

  return (
    <PageFrame
      crumb={crumb(projectName, 'Incidents', incident.id)}
      title={incident.title}
      sub={
        <span className="inc-sub">
          <StatusChip status={incident.status} />
          <span className="nowrap">opened {relativeTime(incident.opened_at)}</span>
          <span>{signalsLine(incident)}</span>
        </span>
      }
      actions={
        <>
          <a className="btn sm ghost inc-ask" href={`#/chat/incident/${incident.id}`}>
            <MessageSquare size={15} aria-hidden="true" /> Ask Tovra
          </a>
          <a className="btn sm ghost inc-ask" href={`#/incidents/${incident.id}/report`}>
            <FileText size={15} aria-hidden="true" /> Report
          </a>
          {active ? (
            <>
              <button type="button" className="btn sm ghost" disabled={busy} onClick={diagnose}>
                <RefreshCw size={15} aria-hidden="true" /> Diagnose again
              </button>
              <button type="button" className="btn sm plain" disabled={busy} onClick={dismiss}>
                Dismiss
              </button>
            </>
          ) : null}
        </>
      }
    >
      <div className="inc-detail">
        <div className="inc-main">
          {stale !== undefined ? (
            <div className="banner warn" role="status">
              Could not refresh this incident: {stale}. What is shown may be out of date.
            </div>
          ) : null}
          {panels.notDiagnosed ? (
            <NotDiagnosedPanel signals={events.length} busy={busy} onDiagnose={diagnose} />
          ) : null}
          {panels.diagnosing ? <DiagnosingPanel /> : null}
          {panels.diagnosis && model ? <DiagnosisPanel model={model} /> : null}
          {panels.abstained ? <AbstainedPanel incident={incident} /> : null}
          {panels.noFix ? <NoFixPanel /> : null}
          {panels.plan && incident.proposal ? (
            <PlanPanel
              incident={incident}
              proposal={incident.proposal}
              reload={reload}
              stale={stale}
              decided={decided}
              onDecided={onDecided}
            />
          ) : null}
          <SignalsPanel events={incident.events} />
          {panels.evidence && incident.evidence ? (
            <EvidenceCatalog items={incident.evidence} cited={citedRefs(model)} />
          ) : null}
        </div>
        <aside className="inc-rail">
          <Timeline entries={incident.timeline} />
        </aside>
      </div>
    </PageFrame>
  );
}
