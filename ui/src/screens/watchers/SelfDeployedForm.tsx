import { Copy } from 'lucide-react';
import { useState, type FormEvent } from 'react';
import { errorText } from '../../core/errors';
import type { Project } from '../../core/types';
import { useApp } from '../../frame/AppContext';
import { useBusy } from '../../frame/useBusy';
import { deployCommands, registerNode } from './api';
import { useLoad } from './useLoad';

export interface SelfDeployedFormProps {
  project: Project;
  /** Receives the registered node's id; the form stays busy until it has finished. */
  onNode(nodeId: string): Promise<void>;
}

type Flavour = 'docker' | 'helm';

const FLAVOURS: ReadonlyArray<{ key: Flavour; label: string }> = [
  { key: 'docker', label: 'Docker host' },
  { key: 'helm', label: 'Kubernetes (Helm)' },
];

/** One deploy command to run in the client's infrastructure, then the address it answers on. */
export function SelfDeployedForm({ project, onNode }: SelfDeployedFormProps) {
  const { toast } = useApp();
  const commands = useLoad(project.id, () => deployCommands(project.id));
  const [flavour, setFlavour] = useState<Flavour>('docker');
  const [address, setAddress] = useState('');
  const [busy, run, isBusy] = useBusy();
  const [failure, setFailure] = useState<string>();

  const c = commands.data;
  if (!c) {
    return commands.error !== undefined ? (
      <p className="w-bad w-text" role="alert">
        {commands.error}
      </p>
    ) : null;
  }
  const command = flavour === 'docker' ? c.docker : c.helm;

  async function copy() {
    try {
      await navigator.clipboard.writeText(command);
      toast('Copied', 'ok');
    } catch (err) {
      toast(`Could not copy: ${errorText(err)}`, 'error');
    }
  }

  async function connect(e: FormEvent) {
    e.preventDefault();
    const url = address.trim();
    if (url === '' || isBusy() || !c) return;
    await run(async () => {
      setFailure(undefined);
      try {
        const id = await registerNode({
          project_id: project.id,
          url,
          api_token: c.api_token,
          review_token: c.review_token,
          name: url,
        });
        await onNode(id);
      } catch (err) {
        setFailure(errorText(err));
      }
    });
  }

  return (
    <div className="sd">
      <div className="sd-switch" role="group" aria-label="Where it runs">
        {FLAVOURS.map((f) => (
          <button
            key={f.key}
            type="button"
            className={`btn sm ${flavour === f.key ? 'primary' : 'plain'}`}
            aria-pressed={flavour === f.key}
            onClick={() => setFlavour(f.key)}
          >
            {f.label}
          </button>
        ))}
      </div>
      <div className="sd-command">
        <pre className="mono">{command}</pre>
        <button type="button" className="btn plain sm" onClick={() => void copy()}>
          <Copy size={14} aria-hidden="true" /> Copy
        </button>
      </div>
      <small className="w-small">
        {
          'The command binds to loopback. Reach it with an SSH tunnel or kubectl port-forward (http://127.0.0.1:…), or put it behind TLS (https://…).'
        }
      </small>
      <form className="sd-connect" onSubmit={connect} noValidate>
        <label htmlFor="sd-address">Where the core answers</label>
        <div className="sd-row">
          <input
            id="sd-address"
            value={address}
            placeholder="https://tovra.client.example or http://127.0.0.1:8000"
            spellCheck={false}
            autoComplete="off"
            onChange={(e) => setAddress(e.target.value)}
          />
          <button type="submit" className="btn primary" disabled={busy || address.trim() === ''}>
            Connect to it
          </button>
        </div>
        {failure ? (
          <p className="w-bad w-text" role="alert">
            {failure}
          </p>
        ) : null}
      </form>
    </div>
  );
}
