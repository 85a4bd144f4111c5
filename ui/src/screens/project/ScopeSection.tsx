import { useCallback, useEffect, useState } from 'react';
import type { CoreConnection } from '../../core/types';
import { useApp } from '../../frame/AppContext';
import { loadScope } from './api';
import { InterviewView } from './InterviewView';
import { scopeRows, type ScopeRecord } from './scopeRecord';
import { useInterview } from './useInterview';
import './Project.css';

const SCOPE_TEXT =
  'What Tovra should prioritise, and which components it only watches. It never proposes a change to an observe-only component, and refuses an approval for one.';

/**
 * The "Scope" section of the settings screen: what the selected project's scope says, and the
 * interview that writes it. Mount it as `<ScopeSection />` inside the application context.
 */
export function ScopeSection() {
  const { project, scope, toast } = useApp();
  const param = scope?.projectParam ?? project?.id ?? 'default';
  const core = scope?.core;
  const [record, setRecord] = useState<ScopeRecord | null>(null);
  // Each opening is a fresh interview (a new engine); closing never stops one under way.
  const [opened, setOpened] = useState(0);
  const [open, setOpen] = useState(false);

  const reload = useCallback(() => {
    let current = true;
    loadScope(core, param).then(
      (s) => current && setRecord(s),
      // A scope that cannot be read is shown as no scope.
      () => current && setRecord(null),
    );
    return () => {
      current = false;
    };
  }, [core, param]);

  useEffect(() => {
    setRecord(null);
    setOpen(false);
    return reload();
  }, [reload]);

  const afterSave = useCallback(() => {
    setOpen(false);
    toast('Scope saved', 'ok');
    reload();
  }, [reload, toast]);

  function start() {
    setOpened((n) => n + 1);
    setOpen(true);
  }

  return (
    <section className="panel sc" aria-labelledby="scope-heading">
      <h2 id="scope-heading">Scope</h2>
      <p className="why">{SCOPE_TEXT}</p>
      {record ? <ScopeTable record={record} /> : null}
      {!record && !open ? (
        <p className="sc-none">
          No scope yet. Answering a few questions about your system helps Tovra stay in its lane.
        </p>
      ) : null}
      {open ? (
        <ScopeInterview
          key={opened}
          param={param}
          core={core}
          afterSave={afterSave}
          onCancel={() => setOpen(false)}
        />
      ) : (
        <div className="ps-actions">
          <button type="button" className="btn primary" onClick={start}>
            {record ? 'Redo the interview' : 'Start the interview'}
          </button>
        </div>
      )}
    </section>
  );
}

function ScopeTable({ record }: { record: ScopeRecord }) {
  return (
    <dl className="sc-rows">
      {scopeRows(record).map((row) => (
        <div key={row.label} className="sc-row">
          <dt>{row.label}</dt>
          <dd>
            {row.kind === 'text' ? (
              <bdi>{row.text}</bdi>
            ) : row.chips.length === 0 ? (
              'none'
            ) : (
              row.chips.map((c) => (
                <span key={c} className="chip mono sc-chip">
                  <bdi>{c}</bdi>
                </span>
              ))
            )}
          </dd>
        </div>
      ))}
    </dl>
  );
}

interface ScopeInterviewProps {
  param: string;
  core: CoreConnection | undefined;
  afterSave(): void;
  onCancel(): void;
}

function ScopeInterview({ param, core, afterSave, onCancel }: ScopeInterviewProps) {
  const engine = useInterview({ projectParam: param, core, autoStart: false, afterSave });
  // The engine does not start by itself here: the button that opened the view starts it.
  useEffect(() => {
    void engine.generate();
  }, [engine]);
  const asking = engine.state.phase === 'asking';
  return (
    <div className="sc-interview">
      <InterviewView engine={engine} />
      <div className="ps-actions">
        {asking ? (
          engine.isLast ? (
            <button type="button" className="btn primary" onClick={() => void engine.save()}>
              Save scope
            </button>
          ) : (
            <button type="button" className="btn primary" onClick={() => engine.next()}>
              Next
            </button>
          )
        ) : null}
        <button type="button" className="btn ghost" onClick={onCancel}>
          Cancel
        </button>
      </div>
    </div>
  );
}
