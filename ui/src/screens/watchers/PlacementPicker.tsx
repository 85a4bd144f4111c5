import { Cloud, Laptop, Server, type LucideIcon } from 'lucide-react';
import { useState } from 'react';
import { errorText } from '../../core/errors';
import type { Project } from '../../core/types';
import { ToneChip } from '../../frame/ToneChip';
import { SshInstaller } from '../ssh-install/SshInstaller';
import { localHandOver } from './api';
import { CloudWatch } from './CloudWatch';
import { handOver, PLACEMENTS, type PlacementChoice, type PlacementKind } from './placement';
import { SelfDeployedForm } from './SelfDeployedForm';
import './Watchers.css';

export interface PlacementPickerProps {
  /** The project whose watcher is being placed. */
  project: Project;
  /**
   * Receives each placement the user settles on: "This computer" at once; a server or an
   * instance once its node is installed or registered and holds the project (the choice then
   * carries the node id and the node core's connection). May return a promise; the form that
   * produced the node stays busy until it settles. Handle failures inside: the picker shows
   * only its own ("Could not reach the new watcher: …").
   */
  onChoice(choice: PlacementChoice): void | Promise<void>;
}

const ICONS: Record<PlacementKind, LucideIcon> = {
  local: Laptop,
  ssh: Server,
  self_deployed: Cloud,
};

/**
 * Where a project's watcher runs: this computer, a server Tovra installs itself on over SSH, or
 * an instance or cluster of the client's that runs one deploy command. Used by the watchers
 * page ("Move watcher") and the onboarding wizard's watcher step. Closing it (unmounting, or
 * choosing another card) aborts a running install.
 */
export function PlacementPicker({ project, onChoice }: PlacementPickerProps) {
  const [kind, setKind] = useState<PlacementKind>();
  const [error, setError] = useState<string>();

  function pick(k: PlacementKind) {
    setKind(k);
    setError(undefined);
    if (k === 'local') void onChoice({ kind: 'local' });
  }

  async function nodeReady(k: Exclude<PlacementKind, 'local'>, nodeId: string) {
    setError(undefined);
    let choice: PlacementChoice;
    try {
      choice = await handOver(k, nodeId, project, localHandOver);
    } catch (err) {
      setError(`Could not reach the new watcher: ${errorText(err)}`);
      return;
    }
    await onChoice(choice);
  }

  return (
    <div className="picker">
      <div className="picker-cards">
        {PLACEMENTS.map((p) => {
          const Icon = ICONS[p.kind];
          return (
            <button
              key={p.kind}
              type="button"
              className="picker-card"
              aria-pressed={kind === p.kind}
              onClick={() => pick(p.kind)}
            >
              <span className="picker-title">
                <Icon size={18} aria-hidden="true" />
                <b>{p.title}</b>
                {p.kind === 'local' ? <ToneChip tone="pink">recommended</ToneChip> : null}
              </span>
              <span className="picker-text">{p.text}</span>
            </button>
          );
        })}
      </div>

      {kind === 'ssh' ? (
        <SshInstaller
          key={project.id}
          project={project}
          onNode={(id) => void nodeReady('ssh', id)}
        />
      ) : null}
      {kind === 'self_deployed' ? (
        <SelfDeployedForm
          key={project.id}
          project={project}
          onNode={(id) => nodeReady('self_deployed', id)}
        />
      ) : null}
      {error ? (
        <p className="w-bad w-text" role="alert">
          {error}
        </p>
      ) : null}
      {kind && kind !== 'local' ? (
        <div className="banner warn w-text" role="status">
          {`Tovra will then depend on ${project.name}'s own infrastructure. If that host goes down, so does the watcher. Turn on the cloud watcher below to be told when that happens.`}
        </div>
      ) : null}
      <CloudWatch project={project} compact />
    </div>
  );
}
