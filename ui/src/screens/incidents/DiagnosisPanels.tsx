import { ArrowRight } from 'lucide-react';
import { Fragment } from 'react';
import { abstainReason, citedRefs, confidenceText, evidenceDomId, notDiagnosedText } from './logic';
import type { Incident, ModelDiagnosis } from '../../domain/incidents/types';

export function NotDiagnosedPanel({
  signals,
  busy,
  onDiagnose,
}: {
  signals: number;
  busy: boolean;
  onDiagnose(): void;
}) {
  return (
    <section className="panel">
      <h2>Not diagnosed yet</h2>
      <p className="why">{notDiagnosedText(signals)}</p>
      <button type="button" className="btn primary" disabled={busy} onClick={onDiagnose}>
        {busy ? 'Diagnosing…' : 'Diagnose now'}
      </button>
    </section>
  );
}

export function DiagnosingPanel() {
  return (
    <section className="panel inc-diagnosing" aria-busy="true">
      <h2>Tovra is cross-referencing the evidence…</h2>
      <div className="inc-sweep" aria-hidden="true" />
    </section>
  );
}

/** Scrolls the evidence catalog to a cited item without touching the route. */
function scrollToEvidence(ref: string) {
  document
    .getElementById(evidenceDomId(ref))
    ?.scrollIntoView({ behavior: 'smooth', block: 'center' });
}

export function DiagnosisPanel({ model }: { model: ModelDiagnosis }) {
  const refs = citedRefs(model);
  const path = model.causal_path ?? [];
  return (
    <section className="panel inc-diagnosis">
      <h2>
        Diagnosis <small className="inc-small">{confidenceText(model.confidence)}</small>
      </h2>
      {model.summary ? <p className="inc-summary">{model.summary}</p> : null}
      {model.root_cause ? <p>{model.root_cause}</p> : null}
      {path.length > 0 ? (
        <div className="inc-path" aria-label="Causal path">
          {path.map((step, i) => (
            <Fragment key={i}>
              {i > 0 ? (
                <ArrowRight size={14} aria-hidden="true" className="inc-path-arrow" />
              ) : null}
              <code className="inc-path-step">{step}</code>
            </Fragment>
          ))}
        </div>
      ) : null}
      {refs.length > 0 ? (
        <p className="inc-muted inc-cites">
          Cites{' '}
          {refs.map((ref) => (
            <Fragment key={ref}>
              <button type="button" className="linkbtn mono" onClick={() => scrollToEvidence(ref)}>
                {ref}
              </button>{' '}
            </Fragment>
          ))}
        </p>
      ) : null}
    </section>
  );
}

export function AbstainedPanel({ incident }: { incident: Incident }) {
  const problems = incident.diagnosis?.problems ?? [];
  return (
    <section className="panel">
      <h2>Tovra abstained</h2>
      <p>{abstainReason(incident)}</p>
      {problems.length > 0 ? (
        <ul className="inc-muted inc-problems">
          {problems.map((p, i) => (
            <li key={i}>{p}</li>
          ))}
        </ul>
      ) : null}
      <p className="inc-muted">Abstained runs are not charged.</p>
    </section>
  );
}

export function NoFixPanel() {
  return (
    <section className="panel">
      <h2>No fix to approve</h2>
      <p>
        Tovra found a cause but has no safe fix it can ground in the evidence, so nothing is waiting
        for you to approve. Tovra only proposes restarting a pod, scaling a Deployment or editing a
        ConfigMap, and only with a value that appears in what it read.
      </p>
      <p className="inc-muted">
        Ask Tovra what is missing, or change it yourself and use Diagnose again to check.
      </p>
    </section>
  );
}
