import { useEffect, useReducer, useState } from 'react';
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
import { checkRepo, updateProject } from './api';
import {
  applyCheck,
  CHECK_FAILED,
  CODE_HOSTS,
  codeButton,
  failedChecks,
  markPending,
  repoNote,
  reposToCheck,
  type RepoCheckResult,
  type RepoChecks,
} from './code';
import { RepoPicker } from './RepoPicker';
import { StepFrame } from './StepFrame';

export interface CodeStepProps {
  project: Project;
  onBack?: () => void;
  onDone(note: string, project: Project | undefined): void;
}

interface RepoState {
  repos: string[];
  /** Checks per host. */
  checks: ReadonlyMap<string, RepoChecks>;
}

type RepoAction =
  | { type: 'set'; repos: string[] }
  | { type: 'pending'; host: string; repos: string[] }
  | { type: 'result'; host: string; typed: string; result: RepoCheckResult };

function reduce(state: RepoState, action: RepoAction): RepoState {
  const hostChecks = (host: string) => state.checks.get(host) ?? new Map();
  switch (action.type) {
    case 'set':
      return { ...state, repos: action.repos };
    case 'pending':
      return {
        ...state,
        checks: new Map(state.checks).set(
          action.host,
          markPending(hostChecks(action.host), action.repos),
        ),
      };
    case 'result': {
      const { list, checks } = applyCheck(
        state.repos,
        hostChecks(action.host),
        action.typed,
        action.result,
      );
      return { repos: list, checks: new Map(state.checks).set(action.host, checks) };
    }
  }
}

/** Step 2: the code host, its credentials, and the repositories Tovra reads. */
export function CodeStep({ project, onBack, onDone }: CodeStepProps) {
  const scope = useScope();
  // Until the new project's scope is in, the list would be another project's.
  const ready = scope?.projectParam === project.id;
  const list = usePoll(ready ? '/api/connectors' : null, ConnectorsAnswer, 0);
  const [host, setHost] = useState(CODE_HOSTS[0]!.id);
  const [state, dispatch] = useReducer(reduce, { repos: [...project.repos], checks: new Map() });
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string>();

  const records = list.data?.connectors ?? [];
  const record = records.find((r) => r.id === host);
  const connected = record ? isConnected(record) : false;
  const hostChecks = state.checks.get(host) ?? new Map();

  // Every listed repository is checked once against a connected host.
  useEffect(() => {
    if (!connected) return;
    const todo = reposToCheck(state.repos, state.checks.get(host) ?? new Map());
    if (todo.length === 0) return;
    dispatch({ type: 'pending', host, repos: todo });
    for (const typed of todo) {
      checkRepo(host, typed).then(
        (result) => dispatch({ type: 'result', host, typed, result }),
        () => dispatch({ type: 'result', host, typed, result: CHECK_FAILED }),
      );
    }
  }, [connected, host, state]);

  async function next() {
    if (busy) return;
    setBusy(true);
    setError(undefined);
    try {
      const saved = await updateProject(project.id, { repos: state.repos });
      onDone(repoNote(state.repos.length), saved);
    } catch (err) {
      setError(errorText(err));
      setBusy(false);
    }
  }

  const failed = failedChecks(state.repos, hostChecks);
  const n = state.repos.length;

  return (
    <StepFrame
      index={2}
      title="Where does the code live?"
      sub="Tovra reads deploy commits, PR diffs and CI runs to tie incidents to the change that caused them, reads the code to map its modules, and opens fix PRs on a branch for your review."
      onBack={onBack}
      hint={n === 0 ? 'You can add repositories later' : undefined}
      primary={{ label: codeButton(n), onClick: () => void next(), busy }}
    >
      <div className="wz-hosts" role="radiogroup" aria-label="Code host">
        {CODE_HOSTS.map((h) => {
          const rec = records.find((r) => r.id === h.id);
          const on = rec ? isConnected(rec) : false;
          return (
            <button
              key={h.id}
              type="button"
              role="radio"
              aria-checked={host === h.id}
              className={`wz-tile wz-host${host === h.id ? ' chosen' : ''}${on ? ' on' : ''}`}
              style={tint(rec?.color)}
              onClick={() => setHost(h.id)}
            >
              <span className="wz-plate">
                <ProviderLogo id={h.id} size={30} />
              </span>
              <span className="wz-tile-text">
                <span className="wz-tile-name">
                  <b>{h.name}</b>
                  {on ? <ToneChip tone="green">connected</ToneChip> : null}
                </span>
                <small>{h.text}</small>
              </span>
            </button>
          );
        })}
      </div>

      <LoadingGate source={list}>
        {() =>
          record ? (
            <CredentialForm key={host} connector={record} onSaved={() => list.reload()} />
          ) : null
        }
      </LoadingGate>

      <MultiValueInput
        label="Repositories for this project"
        values={state.repos}
        onChange={(repos) => dispatch({ type: 'set', repos })}
        hint="acme/storefront"
        help="owner/repo, one per service. Pick from the list or type them."
        disabled={busy}
      />

      {failed.length > 0 ? (
        <ul className="wz-alerts" role="alert">
          {failed.map((f) => (
            <li key={f.repo}>
              <b className="mono">
                <bdi>{f.repo}</bdi>
              </b>{' '}
              <bdi>{f.reason}</bdi>
            </li>
          ))}
        </ul>
      ) : null}

      {connected ? (
        <RepoPicker
          key={host}
          host={host}
          chosen={state.repos}
          onChange={(repos) => dispatch({ type: 'set', repos })}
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
