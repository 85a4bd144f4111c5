import { Check } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { errorText } from '../../core/errors';
import { usePoll } from '../../core/poll';
import { useScope } from '../../core/scopeContext';
import type { Project } from '../../core/types';
import { LoadingGate } from '../../frame/LoadingGate';
import { ToneChip } from '../../frame/ToneChip';
import { isConnected } from '../connectors/catalog/guide';
import { ProviderLogo } from '../connectors/catalog/ProviderLogo';
import { tint } from '../connectors/ConnectorsList';
import { CredentialForm } from '../connectors/CredentialForm';
import { ConnectorsAnswer } from '../connectors/logic';
import { MultiValueInput } from '../project/MultiValueInput';
import { updateProject } from './api';
import { connectedNames, infraButton, infraGroups, infraNote, wantsNamespaces } from './infra';
import { StepFrame } from './StepFrame';

/** What the user did on the step so far, kept by the wizard across Back and Continue. */
export interface InfraDraft {
  open: readonly string[];
  namespaces?: readonly string[];
}

export interface InfraStepProps {
  project: Project;
  draft?: InfraDraft;
  onDraft?(draft: InfraDraft): void;
  onBack?: () => void;
  onDone(note: string, project: Project | undefined): void;
}

/** Step 3: clouds, clusters, monitors and CI, each connected with its own tested credentials. */
export function InfraStep({ project, draft, onDraft, onBack, onDone }: InfraStepProps) {
  const scope = useScope();
  const ready = scope?.projectParam === project.id;
  const list = usePoll(ready ? '/api/connectors' : null, ConnectorsAnswer, 0);
  const [open, setOpen] = useState<ReadonlySet<string>>(() => new Set(draft?.open));
  const [namespaces, setNamespaces] = useState<string[]>(() => [
    ...(draft?.namespaces ?? project.namespaces),
  ]);
  const onDraftRef = useRef(onDraft);
  onDraftRef.current = onDraft;
  useEffect(() => {
    onDraftRef.current?.({ open: [...open], namespaces });
  }, [open, namespaces]);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string>();

  const records = list.data?.connectors ?? [];
  const groups = infraGroups(records);
  const names = connectedNames(groups);
  const withNamespaces = wantsNamespaces(records, open);

  function toggle(id: string) {
    setOpen((old) => {
      const next = new Set(old);
      if (!next.delete(id)) next.add(id);
      return next;
    });
  }

  async function next() {
    if (busy) return;
    setBusy(true);
    setError(undefined);
    try {
      const saved = withNamespaces ? await updateProject(project.id, { namespaces }) : undefined;
      onDone(infraNote(names), saved);
    } catch (err) {
      setError(errorText(err));
      setBusy(false);
    }
  }

  return (
    <StepFrame
      index={3}
      title="Connect the infrastructure"
      sub={
        <>
          {'Pick what '}
          <bdi>{project.name}</bdi>
          {
            " runs on. Each credential is tested against the provider before it is saved, and stays on this project's watcher."
          }
        </>
      }
      onBack={onBack}
      hint={
        names.length === 0 ? 'Nothing connected yet; Tovra can only probe the domains' : undefined
      }
      primary={{ label: infraButton(names.length), onClick: () => void next(), busy }}
    >
      <LoadingGate source={list}>
        {() => (
          <div className="wz-groups">
            {groups.map((g) => (
              <section key={g.key} className="wz-group" aria-labelledby={`wz-cat-${g.key}`}>
                <h2 id={`wz-cat-${g.key}`}>{g.label}</h2>
                <div className="wz-compact">
                  {g.records.map((r) => {
                    const on = isConnected(r);
                    return (
                      <button
                        key={r.id}
                        type="button"
                        aria-pressed={open.has(r.id)}
                        aria-expanded={open.has(r.id)}
                        className={`wz-tile compact${open.has(r.id) ? ' chosen' : ''}${on ? ' on' : ''}`}
                        style={tint(r.color)}
                        onClick={() => toggle(r.id)}
                      >
                        <span className="wz-tile-name">
                          <ProviderLogo id={r.id} size={26} />
                          <b>{r.name}</b>
                          {on ? (
                            <ToneChip tone="green">
                              <Check size={12} aria-hidden="true" /> connected
                            </ToneChip>
                          ) : null}
                        </span>
                        <small>{r.description}</small>
                      </button>
                    );
                  })}
                </div>
                {g.records
                  .filter((r) => open.has(r.id))
                  .map((r) => (
                    <CredentialForm key={r.id} connector={r} onSaved={() => list.reload()} />
                  ))}
              </section>
            ))}
          </div>
        )}
      </LoadingGate>

      {withNamespaces ? (
        <MultiValueInput
          label="Kubernetes namespaces to watch"
          values={namespaces}
          onChange={setNamespaces}
          hint="shop, payments"
          disabled={busy}
        />
      ) : null}

      {error ? (
        <p className="wz-error" role="alert">
          <bdi>{error}</bdi>
        </p>
      ) : null}
    </StepFrame>
  );
}
