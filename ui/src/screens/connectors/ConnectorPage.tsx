import { ExternalLink } from 'lucide-react';
import { usePoll } from '../../core/poll';
import { openExternal } from '../../core/opener';
import { useApp } from '../../frame/AppContext';
import { LoadingGate } from '../../frame/LoadingGate';
import { PageFrame, crumb } from '../../frame/PageFrame';
import { ToneChip } from '../../frame/ToneChip';
import {
  categoryLabel,
  defaultInterval,
  guideFor,
  howText,
  isConnected,
  readCapabilityLabel,
  writeCapabilityLabel,
} from './catalog/guide';
import { ProviderLogo } from './catalog/ProviderLogo';
import type { ConnectorRecord } from './catalog/types';
import { ConnectorAnswer } from './logic';
import { CredentialForm } from './CredentialForm';
import { tint } from './ConnectorsList';
import { WatchManager } from './WatchManager';

const APPROVAL_NOTE =
  'Every change needs your approval of the exact plan. Chat, alerts and the model can only propose.';

export function ConnectorPage({ id }: { id: string }) {
  const { project } = useApp();
  const source = usePoll(`/api/connectors/${encodeURIComponent(id)}`, ConnectorAnswer, 0);
  const record = source.data;
  const name = record?.name ?? id;

  const sub = record ? (
    <span className="connectors-sub">
      <span>{categoryLabel(record.category)}</span>
      <ConnectedChip on={isConnected(record)} />
    </span>
  ) : undefined;

  const actions = (
    <>
      <a className="btn plain sm connectors-back" href="#/connectors">
        All connectors
      </a>
      {record?.docs_url ? (
        <button
          type="button"
          className="btn plain sm"
          onClick={() => {
            if (record.docs_url) openExternal(record.docs_url);
          }}
        >
          Provider site <ExternalLink size={14} aria-hidden="true" />
        </button>
      ) : null}
    </>
  );

  return (
    <PageFrame
      crumb={crumb(project?.name, 'Connectors', name)}
      title={name}
      sub={sub}
      actions={actions}
    >
      <LoadingGate source={source}>
        {(r) => {
          return (
            <div className="connectors-page">
              <section className="card connectors-how" style={tint(r.color)}>
                <span className="connectors-plate big">
                  <ProviderLogo id={r.id} size={42} />
                </span>
                <div>
                  <h2>How it works</h2>
                  <p>{howText(r)}</p>
                </div>
              </section>
              <SystemSpec record={r} />
              <CredentialForm connector={r} onSaved={source.reload} />
              {r.supports_watch ? <WatchManager connector={r} connected={isConnected(r)} /> : null}
            </div>
          );
        }}
      </LoadingGate>
    </PageFrame>
  );
}

function ConnectedChip({ on }: { on: boolean }) {
  return on ? (
    <ToneChip tone="green">connected</ToneChip>
  ) : (
    <ToneChip tone="grey">not connected</ToneChip>
  );
}

function SystemSpec({ record }: { record: ConnectorRecord }) {
  const guide = guideFor(record.id);
  const writes = record.write_capabilities;
  return (
    <section className="card connectors-spec" aria-labelledby="connectors-spec-title">
      <h2 id="connectors-spec-title">System spec</h2>
      <dl>
        <dt>Reads</dt>
        <dd className="connectors-chips">
          {record.read_capabilities.map((k) => (
            <ToneChip key={k}>{readCapabilityLabel(k)}</ToneChip>
          ))}
        </dd>

        <dt>Can change</dt>
        <dd>
          {writes.length > 0 ? (
            <>
              <div className="connectors-chips">
                {writes.map((k) => (
                  <ToneChip key={k} tone="amber">
                    {writeCapabilityLabel(k)}
                  </ToneChip>
                ))}
              </div>
              <small>{APPROVAL_NOTE}</small>
            </>
          ) : (
            'Nothing. Read-only.'
          )}
        </dd>

        <dt>Measures</dt>
        <dd>
          <div className="connectors-chips">
            {(guide?.metrics ?? []).map((m) => (
              <ToneChip key={m}>{m}</ToneChip>
            ))}
          </div>
          {guide?.note ? <small>{guide.note}</small> : null}
        </dd>

        <dt>Credentials</dt>
        <dd>
          <div className="connectors-chips">
            {record.auth_fields.map((f) => (
              <ToneChip key={f.key}>
                {f.label}
                {f.required ? '' : ' (optional)'}
              </ToneChip>
            ))}
          </div>
          <small>
            Tested against the provider before saving, stored only on this project's watcher.
          </small>
        </dd>

        <dt>Polling</dt>
        <dd>
          {record.supports_watch
            ? `every ${defaultInterval(record.id)}s by default`
            : 'On demand only, during diagnosis'}
        </dd>
      </dl>
    </section>
  );
}
