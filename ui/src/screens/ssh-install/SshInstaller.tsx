import { Check, CircleX, Loader2, X } from 'lucide-react';
import { useEffect, useRef, useState, useSyncExternalStore, type FormEvent } from 'react';
import type { Project } from '../../core/types';
import { localInstallerApi } from './api';
import { Coded } from './Coded';
import { Installer, type InstallerApi, type InstallerState, type StepLine } from './installer';
import type { DoctorRead, Inspection } from './schema';
import { canCheck, strategyLabel, type SignInMethod } from './target';
import './SshInstaller.css';

export interface SshInstallerProps {
  project: Project;
  /** Receives the id of the node that a finished install created. */
  onNode(nodeId: string): void;
  /** The local core's SSH requests; tests pass their own. */
  api?: InstallerApi;
}

const METHODS: ReadonlyArray<{ key: SignInMethod; label: string }> = [
  { key: 'password', label: 'Password' },
  { key: 'key', label: 'Private key' },
  { key: 'agent', label: 'My SSH agent / default keys' },
];

const HOST_KEY_CHECK = 'ssh-keygen -lf /etc/ssh/ssh_host_ed25519_key.pub';

function Spinner() {
  return <Loader2 size={15} className="spin" aria-hidden="true" />;
}

/**
 * Installs a Tovra core on a server over SSH. Everything goes to the local core; the secrets
 * live only in this form (never in storage or the address) and leave it with a request only
 * once the user has confirmed the server's host key. Unmounting aborts a running install.
 */
export function SshInstaller({ project, onNode, api = localInstallerApi }: SshInstallerProps) {
  const onNodeRef = useRef(onNode);
  onNodeRef.current = onNode;
  const [installer] = useState(() => new Installer(api, project.id, (id) => onNodeRef.current(id)));
  const s = useSyncExternalStore(installer.subscribe, installer.snapshot);
  useEffect(() => () => installer.close(), [installer]);

  function submit(e: FormEvent) {
    e.preventDefault();
    void installer.check();
  }

  return (
    <div className="ssh">
      <SshForm s={s} installer={installer} onSubmit={submit} />
      {s.hostKey ? <HostKeyBox s={s} installer={installer} /> : null}
      {s.inspection?.facts ? (
        <InspectionBox s={s} inspection={s.inspection} installer={installer} />
      ) : null}
      {s.steps.length > 0 ? <StepList steps={s.steps} /> : null}
      {s.warnings.map((w, i) => (
        <div key={i} className="banner warn ssh-text" role="status">
          {w}
        </div>
      ))}
      {s.failure ? <FailureBanner s={s} installer={installer} /> : null}
      {s.cancelled ? (
        <p className="ssh-note ssh-text" role="status">
          The install was cancelled and undone.
        </p>
      ) : null}
      {s.error ? (
        <p className="ssh-error ssh-text" role="alert">
          <CircleX size={15} aria-hidden="true" /> {s.error}
        </p>
      ) : null}
    </div>
  );
}

interface PartProps {
  s: InstallerState;
  installer: Installer;
}

function SshForm({ s, installer, onSubmit }: PartProps & { onSubmit(e: FormEvent): void }) {
  const { form } = s;
  const field = (id: string) => `ssh-${id}`;
  return (
    <form className="ssh-form" onSubmit={onSubmit} noValidate autoComplete="off">
      <div className="ssh-row">
        <div className="textfield ssh-field ssh-host">
          <label htmlFor={field('host')}>Host or IP</label>
          <input
            id={field('host')}
            disabled={s.installing}
            value={form.host}
            placeholder="203.0.113.10"
            spellCheck={false}
            autoComplete="off"
            onChange={(e) => installer.edit({ host: e.target.value })}
          />
        </div>
        <div className="textfield ssh-field ssh-port">
          <label htmlFor={field('port')}>Port</label>
          <input
            id={field('port')}
            disabled={s.installing}
            value={form.port}
            inputMode="numeric"
            autoComplete="off"
            onChange={(e) => installer.edit({ port: e.target.value })}
          />
        </div>
        <div className="textfield ssh-field ssh-user">
          <label htmlFor={field('user')}>Username</label>
          <input
            id={field('user')}
            value={form.username}
            placeholder="ubuntu"
            spellCheck={false}
            autoComplete="off"
            onChange={(e) => installer.edit({ username: e.target.value })}
          />
        </div>
      </div>

      <fieldset className="ssh-methods">
        <legend>Sign in with</legend>
        {METHODS.map((m) => (
          <label key={m.key} className="ssh-radio">
            <input
              type="radio"
              name="ssh-method"
              value={m.key}
              checked={form.method === m.key}
              disabled={s.installing}
              onChange={() => installer.edit({ method: m.key })}
            />
            {m.label}
          </label>
        ))}
      </fieldset>

      {form.method === 'password' ? (
        <div className="textfield ssh-field">
          <label htmlFor={field('password')}>Password</label>
          <input
            id={field('password')}
            type="password"
            value={form.password}
            autoComplete="off"
            onChange={(e) => installer.edit({ password: e.target.value })}
          />
          <small>
            {
              'Used once to install a key, then forgotten. Sent only after you confirm the host key below.'
            }
          </small>
        </div>
      ) : null}
      {form.method === 'key' ? (
        <>
          <div className="textfield ssh-field">
            <label htmlFor={field('key')}>Private key</label>
            <textarea
              id={field('key')}
              rows={5}
              value={form.privateKey}
              placeholder="-----BEGIN OPENSSH PRIVATE KEY-----"
              spellCheck={false}
              autoComplete="off"
              onChange={(e) => installer.edit({ privateKey: e.target.value })}
            />
          </div>
          <div className="textfield ssh-field">
            <label htmlFor={field('passphrase')}>Passphrase (if the key has one)</label>
            <input
              id={field('passphrase')}
              type="password"
              value={form.passphrase}
              autoComplete="off"
              onChange={(e) => installer.edit({ passphrase: e.target.value })}
            />
          </div>
        </>
      ) : null}
      {form.method === 'agent' ? (
        <p className="ssh-note">
          <Coded
            text="Tovra will try the keys in your SSH agent and ~/.ssh on this computer."
            code={['~/.ssh']}
          />
        </p>
      ) : null}

      <details className="ssh-jump">
        <summary>Behind a jump host?</summary>
        <div className="textfield ssh-field">
          <label htmlFor={field('jump')}>Jump host</label>
          <input
            id={field('jump')}
            disabled={s.installing}
            value={form.jump}
            placeholder="user@bastion.example.com:22"
            spellCheck={false}
            autoComplete="off"
            onChange={(e) => installer.edit({ jump: e.target.value })}
          />
        </div>
      </details>

      <div>
        <button type="submit" className="btn plain" disabled={!canCheck(form, s.busy)}>
          {s.busy && !s.hostKey ? <Spinner /> : null}
          Check server
        </button>
      </div>
    </form>
  );
}

function HostKeyBox({ s, installer }: PartProps) {
  const key = s.hostKey!;
  return (
    <div className="ssh-box">
      <p className="ssh-text">
        <Coded
          text={`This server's host key (${key.key_type}) is ${key.fingerprint}. Compare it with the one on the server (ssh-keygen -lf /etc/ssh/ssh_host_ed25519_key.pub). Nothing secret has been sent yet.`}
          code={[key.fingerprint, HOST_KEY_CHECK]}
        />
      </p>
      <label className="ssh-check">
        <input
          type="checkbox"
          checked={s.confirmed}
          onChange={(e) => installer.confirm(e.target.checked)}
        />
        This is my server's key
      </label>
      <div>
        <button
          type="button"
          className="btn plain"
          disabled={!s.confirmed || s.busy}
          onClick={() => void installer.inspect()}
        >
          {s.busy && !s.inspection ? <Spinner /> : null}
          Sign in and inspect
        </button>
      </div>
    </div>
  );
}

function InspectionBox({ s, inspection, installer }: PartProps & { inspection: Inspection }) {
  const f = inspection.facts!;
  const plan = inspection.plan;
  const host = s.form.host.trim();
  return (
    <div className="ssh-box">
      <p className="mono ssh-facts ssh-text">
        {`${f.os} · ${f.arch} · ${f.mem_mb} MB RAM · ${f.disk_mb} MB free · docker: ${f.docker}`}
      </p>
      {inspection.error ? (
        <p className="ssh-bad ssh-text">{inspection.error}</p>
      ) : (
        <>
          {plan && plan.options.length > 1 ? (
            <fieldset className="ssh-methods">
              <legend>Run Tovra with</legend>
              {plan.options.map((o) => (
                <label key={o} className="ssh-radio">
                  <input
                    type="radio"
                    name="ssh-strategy"
                    value={o}
                    checked={s.strategy === o}
                    onChange={() => installer.choose(o)}
                  />
                  {strategyLabel(o)}
                  {o === plan.strategy ? ' (recommended)' : ''}
                </label>
              ))}
            </fieldset>
          ) : (
            <p>
              Tovra will install with <b>{strategyLabel(plan?.strategy ?? '')}</b>.
            </p>
          )}
          {plan?.warnings.map((w, i) => (
            <small key={i} className="ssh-warning ssh-text">
              {w}
            </small>
          ))}
          <div className="ssh-actions">
            <button
              type="button"
              className="btn primary"
              disabled={!s.strategy || s.busy}
              onClick={() => void installer.install()}
            >
              <span className="ssh-install-label">
                Install Tovra on <bdi>{host}</bdi>
              </span>
            </button>
            {s.installing && s.steps.length > 0 ? (
              <button type="button" className="btn danger" onClick={() => installer.cancel()}>
                Cancel and undo
              </button>
            ) : null}
          </div>
        </>
      )}
    </div>
  );
}

function StepIcon({ status }: { status: string }) {
  if (status === 'running') return <Spinner />;
  if (status === 'done') return <Check size={15} className="ssh-ok" aria-label="done" />;
  return <X size={15} className="ssh-bad" aria-label={status} />;
}

function StepList({ steps }: { steps: StepLine[] }) {
  return (
    <ol className="ssh-steps" aria-label="Install steps">
      {steps.map((l) => (
        <li key={l.step} data-status={l.status}>
          <StepIcon status={l.status} />
          <span className="ssh-text">
            {l.step}
            {l.detail ? <small>{l.detail}</small> : null}
          </span>
        </li>
      ))}
    </ol>
  );
}

function FailureBanner({ s, installer }: PartProps) {
  const f = s.failure!;
  const read: DoctorRead | undefined = s.reading.kind === 'read' ? s.reading.read : undefined;
  const output = (read?.state === 'ready' && read.output) || f.output;
  return (
    <div className="banner bad ssh-failure" role="alert">
      <p className="ssh-text">
        <b>{f.step ? `${f.step} failed.` : 'The install failed.'}</b> {f.message}
      </p>
      {read?.state === 'ready' ? (
        <div className="ssh-read">
          <p className="ssh-text">
            <b>Tovra's read:</b> {read.cause}
          </p>
          {read.quotes.length > 0 ? (
            <ul className="ssh-quotes">
              {read.quotes.map((q, i) => (
                <li key={i}>
                  <code>{q}</code>
                </li>
              ))}
            </ul>
          ) : null}
          <div className="ssh-actions">
            {read.remedy.kind === 'retry' ? (
              <button
                type="button"
                className="btn plain sm"
                disabled={s.busy}
                onClick={() => void installer.install()}
              >
                Try again
              </button>
            ) : null}
            {read.remedy.strategy ? (
              <button
                type="button"
                className="btn primary sm"
                disabled={s.busy}
                onClick={() => void installer.install(read.remedy.strategy)}
              >
                Retry with {strategyLabel(read.remedy.strategy)}
              </button>
            ) : null}
          </div>
          {read.remedy.kind === 'operator_step' && read.remedy.text ? (
            <p className="ssh-text">
              Run this on the server, then try again: <code>{read.remedy.text}</code>
            </p>
          ) : null}
        </div>
      ) : null}
      {read?.state === 'abstained' ? <small className="ssh-text">{read.reason}</small> : null}
      {s.reading.kind === 'failed' ? (
        <small className="ssh-text">Tovra could not read the output: {s.reading.message}</small>
      ) : null}
      {output ? (
        <details className="ssh-output">
          <summary>What the server said</summary>
          <pre className="mono">{output}</pre>
        </details>
      ) : null}
      {output && s.reading.kind === 'pending' ? (
        <p className="ssh-reading">
          <Spinner /> Tovra is reading the output…
        </p>
      ) : null}
    </div>
  );
}
