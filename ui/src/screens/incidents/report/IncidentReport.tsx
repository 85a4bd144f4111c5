import { ClipboardCopy, FileDown } from 'lucide-react';
import { useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { errorText } from '../../../core/errors';
import { useScopedRequest } from '../../../core/scoped';
import { inShell, saveIncidentReportPdf } from '../../../core/shell';
import { IncidentAnswer } from '../../../domain/incidents/schema';
import type { Incident } from '../../../domain/incidents/types';
import { useApp } from '../../../frame/AppContext';
import { EmptyState } from '../../../frame/EmptyState';
import { PageFrame, crumb } from '../../../frame/PageFrame';
import { ToneChip } from '../../../frame/ToneChip';
import { chipTone } from '../../audit/logic';
import { timelineKindLabel, timelineKindTone } from '../logic';
import { StatusChip } from '../StatusChip';
import { reportMarkdown } from './markdown';
import {
  REPORT_AUDIT_PATH,
  ReportAuditResponse,
  auditTime,
  buildReport,
  decisionLine,
  openNotice,
  spanRows,
  utcTime,
  verdictLines,
  type AuditRead,
  type CitedEvidence,
  type IncidentReportModel,
  type ReportAuditEntry,
} from './model';
import './Report.css';

type Loaded =
  | { state: 'loading' }
  | { state: 'failed'; error: string }
  | { state: 'ready'; incident: Incident; audit: AuditRead; madeAt: number };

/**
 * The incident and the audit trail, read once: a report is a record of one moment, so it does
 * not change under the reader while it is being copied or printed.
 */
function useReportData(id: string): Loaded {
  const request = useScopedRequest();
  const [loaded, setLoaded] = useState<Loaded>({ state: 'loading' });
  useEffect(() => {
    const abort = new AbortController();
    const signal = abort.signal;
    setLoaded({ state: 'loading' });
    const audit: Promise<AuditRead> = request(REPORT_AUDIT_PATH, ReportAuditResponse, {
      signal,
    }).then(
      (answer) => ({ ok: true as const, answer, readAt: Date.now() }),
      (err: unknown) => ({ ok: false as const, error: errorText(err) }),
    );
    request(`/api/incidents/${id}`, IncidentAnswer, { signal })
      .then(async ({ incident }) => {
        const read = await audit;
        if (!signal.aborted)
          setLoaded({ state: 'ready', incident, audit: read, madeAt: Date.now() });
      })
      .catch((err: unknown) => {
        if (!signal.aborted) setLoaded({ state: 'failed', error: errorText(err) });
      });
    return () => abort.abort();
  }, [id, request]);
  return loaded;
}

export function IncidentReport({ id }: { id: string }) {
  const loaded = useReportData(id);
  const { project } = useApp();
  if (loaded.state === 'failed') {
    return (
      <PageFrame crumb={crumb(project?.name, 'Incidents', id, 'Report')} title="Report unavailable">
        <EmptyState title={loaded.error} />
      </PageFrame>
    );
  }
  if (loaded.state === 'loading') {
    return (
      <PageFrame crumb={crumb(project?.name, 'Incidents', id, 'Report')} title="Loading…">
        <div className="skeleton" role="status" aria-label="Loading" />
      </PageFrame>
    );
  }
  return (
    <ReportView
      model={buildReport({
        incident: loaded.incident,
        audit: loaded.audit,
        projectName: project?.name,
        madeAt: loaded.madeAt,
      })}
    />
  );
}

function ReportView({ model }: { model: IncidentReportModel }) {
  const { toast } = useApp();
  const [saving, setSaving] = useState(false);
  const savingRef = useRef(false);
  const markdown = useMemo(() => reportMarkdown(model), [model]);

  const copy = async () => {
    try {
      if (!navigator.clipboard) throw new Error('The clipboard is not available here.');
      await navigator.clipboard.writeText(markdown);
      toast('Copied as Markdown', 'ok');
    } catch (err) {
      toast(errorText(err), 'error');
    }
  };

  const save = async () => {
    // Without the shell, the browser's own print dialog saves or prints the page.
    if (!inShell()) {
      window.print();
      return;
    }
    if (savingRef.current) return;
    savingRef.current = true;
    setSaving(true);
    try {
      const path = await saveIncidentReportPdf(model.id);
      toast(`Report saved as ${path}`, 'ok');
    } catch (err) {
      toast(errorText(err), 'error');
    } finally {
      savingRef.current = false;
      setSaving(false);
    }
  };

  return (
    <PageFrame
      crumb={crumb(model.projectName, 'Incidents', model.id, 'Report')}
      title={model.title}
      sub={
        <span className="rep-sub">
          <StatusChip status={model.status} />
          <span>Incident report made on {utcTime(model.madeAt / 1000)}. All times are UTC.</span>
        </span>
      }
      actions={
        <>
          <a className="btn sm ghost rep-back" href={`#/incidents/${model.id}`}>
            Incident
          </a>
          <button type="button" className="btn sm plain" onClick={copy}>
            <ClipboardCopy size={15} aria-hidden="true" /> Copy as Markdown
          </button>
          <button type="button" className="btn sm primary" disabled={saving} onClick={save}>
            <FileDown size={15} aria-hidden="true" /> Save as PDF
          </button>
        </>
      }
    >
      <div className="rep-root">
        {model.open ? (
          <div className="banner warn rep-open" role="note">
            {openNotice(model)}
          </div>
        ) : null}
        <Section title="Incident" className="rep-span">
          <dl className="rep-dl">
            {spanRows(model).map(([k, v, missing]) => (
              <Row key={k} label={k}>
                {missing ? <span className="rep-missing">{v}</span> : <T>{v}</T>}
              </Row>
            ))}
          </dl>
        </Section>
        <TimelineSection model={model} />
        <DiagnosisSection model={model} />
        <PlanSection model={model} />
        <OutcomeSection model={model} />
        <AuditSection model={model} />
      </div>
    </PageFrame>
  );
}

function Section({
  title,
  className,
  children,
}: {
  title: string;
  className?: string;
  children: ReactNode;
}) {
  return (
    <section className={`card rep-section${className ? ` ${className}` : ''}`} aria-label={title}>
      <h2>{title}</h2>
      {children}
    </section>
  );
}

function Row({ label, children }: { label: string; children: ReactNode }) {
  return (
    <>
      <dt>{label}</dt>
      <dd>{children}</dd>
    </>
  );
}

/** Core text, isolated so its direction cannot reorder what surrounds it. */
function T({ children, mono }: { children: string | undefined; mono?: boolean }) {
  return (
    <span dir="auto" className={mono ? 'mono' : undefined}>
      {children}
    </span>
  );
}

/** The report's own sentence saying that a part is missing, shown muted. */
function Missing({ text }: { text: string }) {
  return <span className="rep-missing">{text}</span>;
}

function TimelineSection({ model }: { model: IncidentReportModel }) {
  return (
    <Section title="Timeline">
      {model.timeline.length === 0 ? (
        <p className="rep-missing">Missing: the incident has no timeline entries.</p>
      ) : (
        <ol className="rep-timeline">
          {model.timeline.map((t, i) => {
            const tone = timelineKindTone(t.kind);
            return (
              <li key={`${t.ts}-${i}`}>
                <span className="mono rep-time">{utcTime(t.ts)}</span>
                <b dir="auto" className={tone ? `inc-tl-${tone}` : undefined}>
                  {timelineKindLabel(t.kind)}
                </b>
                {t.text ? <T>{t.text}</T> : null}
              </li>
            );
          })}
        </ol>
      )}
    </Section>
  );
}

function DiagnosisSection({ model }: { model: IncidentReportModel }) {
  const d = model.diagnosis;
  if (d.kind === 'missing') {
    return (
      <Section title="Diagnosis">
        <p className="rep-missing">{d.text}</p>
      </Section>
    );
  }
  const md = d.model;
  return (
    <Section title="Diagnosis">
      {md ? (
        <>
          <p className="rep-lead" dir="auto">
            {md.summary || <span className="rep-missing">Missing: no summary.</span>}
          </p>
          <dl className="rep-dl">
            <Row label="Root cause">
              {md.root_cause ? <T>{md.root_cause}</T> : <Missing text="Missing: no root cause." />}
            </Row>
            <Row label="Causal path">
              {md.causal_path.length ? (
                <span className="rep-path">
                  {md.causal_path.map((step, i) => (
                    <span key={i}>
                      {i > 0 ? <span className="rep-arrow"> → </span> : null}
                      <code dir="auto">{step}</code>
                    </span>
                  ))}
                </span>
              ) : (
                <Missing text="Missing." />
              )}
            </Row>
            <Row label="Confidence">
              {md.confidence === undefined ? (
                <Missing text="Missing." />
              ) : (
                `${Math.round(md.confidence * 100)}%`
              )}
            </Row>
          </dl>
        </>
      ) : null}
      {d.abstained ? (
        <div className="rep-abstained">
          <h3>Tovra abstained</h3>
          <p dir="auto">{d.abstained.reason}</p>
          {d.abstained.problems.length ? (
            <ul>
              {d.abstained.problems.map((p, i) => (
                <li key={i} dir="auto">
                  {p}
                </li>
              ))}
            </ul>
          ) : null}
        </div>
      ) : null}
      <h3>Cited evidence</h3>
      {d.cited.length === 0 ? (
        <p className="rep-muted">The diagnosis cites no evidence.</p>
      ) : (
        <div className="rep-evidence">
          {d.cited.map((c) => (
            <Evidence key={c.ref} cited={c} />
          ))}
        </div>
      )}
    </Section>
  );
}

function Evidence({ cited }: { cited: CitedEvidence }) {
  const it = cited.item;
  if (!it) {
    return (
      <div className="rep-ev">
        <code dir="auto">{cited.ref}</code>{' '}
        <span className="rep-missing">
          Missing: the evidence catalog has no item with this ref.
        </span>
      </div>
    );
  }
  return (
    <figure className="rep-ev">
      <figcaption>
        <code dir="auto">{it.ref}</code>
        {[it.severity, it.source, it.ts]
          .filter((p) => p)
          .map((p, i) => (
            <span key={i}>
              {' · '}
              <T>{p}</T>
            </span>
          ))}
      </figcaption>
      <blockquote dir="auto">{it.summary || '(no summary)'}</blockquote>
      {it.entity ? (
        <div className="rep-muted">
          Entity: <T>{it.entity}</T>
        </div>
      ) : null}
      <pre className="rep-pre" dir="auto">
        {it.payload || '(no payload)'}
      </pre>
    </figure>
  );
}

function PlanSection({ model }: { model: IncidentReportModel }) {
  const p = model.plan;
  const pr = p.proposal;
  return (
    <Section title="Plan">
      {pr ? (
        <dl className="rep-dl">
          <Row label="Action">
            <T mono>{pr.action_id}</T>
          </Row>
          <Row label="Target">
            <T mono>{pr.target}</T>
          </Row>
          <Row label="Risk">{pr.risk ? <T>{pr.risk}</T> : <Missing text="Missing." />}</Row>
          <Row label="Blast radius">
            {pr.blast_radius.length ? <T>{pr.blast_radius.join(', ')}</T> : 'only the target'}
          </Row>
        </dl>
      ) : null}
      {p.kind === 'missing' ? (
        <p className="rep-missing">{p.text}</p>
      ) : (
        <>
          <table className="table rep-table rep-steps">
            <thead>
              <tr>
                <th className="rep-no">#</th>
                <th>Step</th>
              </tr>
            </thead>
            <tbody>
              {p.review.steps.map((s, i) => (
                <tr key={i}>
                  <td className="mono">{i + 1}</td>
                  <td dir="auto">{s}</td>
                </tr>
              ))}
            </tbody>
          </table>
          <dl className="rep-dl">
            <Row label="Plan hash">
              <code className="rep-hash" dir="auto">
                {p.review.plan_hash}
              </code>
            </Row>
            <Row label="Environment">
              <T>{p.review.environment}</T>
            </Row>
            <Row label="Expires">{utcTime(p.review.expires_at)}</Row>
            <Row label="Decision">
              {p.decision ? (
                <T>{decisionLine(p.decision)}</T>
              ) : (
                <Missing
                  text={
                    model.audit.kind === 'read'
                      ? 'Missing: no decision on this plan is among the audit entries read.'
                      : 'Missing: the audit trail could not be read.'
                  }
                />
              )}
            </Row>
          </dl>
        </>
      )}
    </Section>
  );
}

function EntryTable({ entries, last }: { entries: ReportAuditEntry[]; last: string }) {
  return (
    <table className="table rep-table rep-entries">
      <thead>
        <tr>
          <th className="rep-no">#</th>
          <th className="rep-when">When</th>
          <th className="rep-what">What</th>
          <th className="rep-who">Who</th>
          <th>Summary</th>
          <th className="rep-last">{last}</th>
        </tr>
      </thead>
      <tbody>
        {entries.map((e) => (
          <tr key={e.seq}>
            <td className="mono">{e.seq}</td>
            <td className="mono">{auditTime(e.ts)}</td>
            <td>
              <ToneChip tone={chipTone(e)}>
                <bdi>{e.action || e.kind}</bdi>
              </ToneChip>
            </td>
            <td className="mono" dir="auto">
              {e.actor}
            </td>
            <td dir="auto">{e.summary}</td>
            <td dir="auto">{[e.decision, e.status].filter((x) => x).join(' · ')}</td>
          </tr>
        ))}
      </tbody>
    </table>
  );
}

function OutcomeSection({ model }: { model: IncidentReportModel }) {
  return (
    <Section title="Execution and verification">
      <p className={model.outcomeText.startsWith('Missing:') ? 'rep-missing' : undefined}>
        {model.outcomeText}
      </p>
      {model.outcome.length ? <EntryTable entries={model.outcome} last="Result" /> : null}
    </Section>
  );
}

function AuditSection({ model }: { model: IncidentReportModel }) {
  const a = model.audit;
  if (a.kind === 'missing') {
    return (
      <Section title="Audit entries">
        <p className="rep-missing">{a.text}</p>
      </Section>
    );
  }
  const [verdict, where] = verdictLines(a);
  return (
    <Section title="Audit entries">
      {a.entries.length === 0 ? (
        <p className="rep-missing">
          Missing: no audit entry of this incident is among the entries the core returned.
        </p>
      ) : (
        <EntryTable entries={a.entries} last="Decision" />
      )}
      {a.mayBeIncomplete ? (
        <p className="rep-muted">
          The core returned only its newest entries; older entries of this incident may not be
          listed.
        </p>
      ) : null}
      <div className={a.chain.intact ? 'rep-verdict rep-ok' : 'rep-verdict rep-bad'} role="note">
        <b>Ledger chain verdict</b> (read on {utcTime(a.readAt / 1000)}): {verdict}
        {where ? <div>{where}</div> : null}
      </div>
    </Section>
  );
}
