import { Check, LoaderCircle, X } from 'lucide-react';
import { useEffect, useState, type FormEvent } from 'react';
import { errorText } from '../../core/errors';
import { IgnoredAnswer } from '../../core/schema';
import { useScopedRequest } from '../../core/scoped';
import { ToneChip } from '../../frame/ToneChip';
import { useBusy } from '../../frame/useBusy';
import { isConnected } from './catalog/guide';
import { ProviderLogo } from './catalog/ProviderLogo';
import type { AuthField, ConnectorRecord } from './catalog/types';
import { identityDisplay, verifiedIdentity } from './logic';
import './CredentialForm.css';

type FormStatus =
  | { kind: 'idle' }
  | { kind: 'busy' }
  | { kind: 'verified'; identity: string }
  | { kind: 'failed'; message: string };

export interface CredentialFormProps {
  connector: ConnectorRecord;
  /** Runs after a successful save or disconnect; the caller re-loads the record. */
  onSaved: () => void;
}

const UNCHANGED_HINT = '•••• unchanged';

function connectorPath(id: string, action: string): string {
  return `/api/connectors/${encodeURIComponent(id)}/${action}`;
}

/**
 * Tests credentials against the provider before the core saves them. Saved values are never
 * shown or sent back: once connected every input starts empty.
 */
export function CredentialForm({ connector, onSaved }: CredentialFormProps) {
  const request = useScopedRequest();
  // Only the fields the user touched; an emptied field is sent as "".
  const [values, setValues] = useState<Record<string, string>>({});
  const [status, setStatus] = useState<FormStatus>({ kind: 'idle' });
  const connected = isConnected(connector);
  const busy = status.kind === 'busy';
  // The status shows the work; the guard turns away a second press before the redraw.
  const [, run] = useBusy();
  const identity = connected ? identityDisplay(connector.identity) : undefined;

  // Another provider's form must not inherit what was typed for this one.
  useEffect(() => {
    setValues({});
    setStatus({ kind: 'idle' });
  }, [connector.id]);

  function submit(e: FormEvent) {
    e.preventDefault();
    return run(async () => {
      setStatus({ kind: 'busy' });
      try {
        const answer = await request(connectorPath(connector.id, 'connect'), IgnoredAnswer, {
          method: 'POST',
          body: values,
        });
        setStatus({ kind: 'verified', identity: verifiedIdentity(answer) });
        setValues({});
        onSaved();
      } catch (err) {
        setStatus({ kind: 'failed', message: errorText(err) });
      }
    });
  }

  function disconnect() {
    return run(async () => {
      setStatus({ kind: 'busy' });
      try {
        await request(connectorPath(connector.id, 'disconnect'), IgnoredAnswer, {
          method: 'POST',
        });
        setStatus({ kind: 'idle' });
        onSaved();
      } catch (err) {
        setStatus({ kind: 'failed', message: errorText(err) });
      }
    });
  }

  return (
    <form className="card credform" onSubmit={submit} noValidate>
      <div className="credform-head">
        <ProviderLogo id={connector.id} size={24} />
        <b>{connector.name}</b>
        {connected ? (
          <ToneChip tone="green">
            <Check size={12} aria-hidden="true" /> connected
          </ToneChip>
        ) : null}
      </div>
      <p className="credform-desc">{connector.description}</p>
      {identity !== undefined ? (
        <p className="credform-identity mono wrap-any">{identity}</p>
      ) : null}

      <div className="credform-fields">
        {connector.auth_fields.map((field) => (
          <CredentialInput
            key={field.key}
            connectorId={connector.id}
            field={field}
            connected={connected}
            value={values[field.key] ?? ''}
            onChange={(v) => setValues((old) => ({ ...old, [field.key]: v }))}
          />
        ))}
      </div>

      {status.kind === 'failed' ? (
        <p className="credform-status bad wrap-any" role="alert">
          <X size={14} aria-hidden="true" /> {status.message}
        </p>
      ) : null}
      {status.kind === 'verified' ? (
        <p className="credform-status good wrap-any" role="status">
          <Check size={14} aria-hidden="true" /> Verified as {status.identity}
        </p>
      ) : null}

      <div className="credform-actions">
        <button type="submit" className="btn primary" disabled={busy}>
          {busy ? <LoaderCircle size={16} className="spin" aria-hidden="true" /> : null}
          {connected ? 'Update & re-test' : 'Connect & test'}
        </button>
        {connected ? (
          <button type="button" className="btn danger" disabled={busy} onClick={disconnect}>
            Disconnect
          </button>
        ) : null}
      </div>
    </form>
  );
}

interface CredentialInputProps {
  connectorId: string;
  field: AuthField;
  connected: boolean;
  value: string;
  onChange(value: string): void;
}

function CredentialInput({ connectorId, field, connected, value, onChange }: CredentialInputProps) {
  const id = `cred-${connectorId}-${field.key}`;
  const helpId = field.help_text ? `${id}-help` : undefined;
  const multiLine = field.type === 'textarea';
  const hint = connected
    ? UNCHANGED_HINT
    : (field.placeholder ?? (multiLine ? undefined : field.default)) || undefined;
  return (
    <div className="textfield credform-field">
      <label htmlFor={id}>
        {field.label}
        {field.required && !connected ? ' *' : ''}
      </label>
      {multiLine ? (
        <textarea
          id={id}
          value={value}
          placeholder={hint}
          rows={4}
          spellCheck={false}
          autoComplete="off"
          aria-describedby={helpId}
          onChange={(e) => onChange(e.target.value)}
        />
      ) : (
        <input
          id={id}
          type={field.type === 'password' ? 'password' : 'text'}
          value={value}
          placeholder={hint}
          spellCheck={false}
          // Browsers ignore "off" on password boxes; "new-password" keeps saved logins out.
          autoComplete={field.type === 'password' ? 'new-password' : 'off'}
          aria-describedby={helpId}
          onChange={(e) => onChange(e.target.value)}
        />
      )}
      {field.help_text ? (
        <small id={helpId} className="credform-help">
          {field.help_text}
        </small>
      ) : null}
    </div>
  );
}
