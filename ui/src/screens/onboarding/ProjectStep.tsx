import { X } from 'lucide-react';
import { useId, useState } from 'react';
import { errorText } from '../../core/errors';
import type { Project } from '../../core/types';
import { useApp } from '../../frame/AppContext';
import { MultiValueInput } from '../project/MultiValueInput';
import { DOMAIN_HINT } from '../project/ProjectSection';
import { createProject } from './api';
import { projectInitials } from '../../frame/initials';
import { createError, deriveId } from './derive';
import { StepFrame } from './StepFrame';

export interface ProjectStepProps {
  onCreated(project: Project): void;
}

/** Step 1: names the client's system and its live domains, and creates the project. */
export function ProjectStep({ onCreated }: ProjectStepProps) {
  const { projects, refreshProjects, selectProject } = useApp();
  const [name, setName] = useState('');
  const [domains, setDomains] = useState<string[]>([]);
  const [error, setError] = useState<string>();
  const [busy, setBusy] = useState(false);
  const nameId = useId();
  const id = deriveId(name);
  const blank = name.trim() === '';

  async function create() {
    if (busy || blank) return;
    const refused = createError(
      id,
      (projects ?? []).map((p) => p.id),
    );
    if (refused) {
      setError(refused);
      return;
    }
    setBusy(true);
    setError(undefined);
    let project: Project;
    try {
      project = await createProject(id, name, domains);
    } catch (err) {
      setError(errorText(err));
      setBusy(false);
      return;
    }
    // The project exists now; a list that fails to come back only delays the sidebar.
    await refreshProjects().catch(() => undefined);
    selectProject(project.id);
    onCreated(project);
  }

  return (
    <StepFrame
      index={1}
      title="Which client system is this?"
      sub="One project per client. Tovra keeps each project's credentials, watches and incidents separate."
      primary={{ label: 'Create project', onClick: () => void create(), disabled: blank, busy }}
    >
      <div className="wz-split">
        <div className="wz-fields">
          <div className="wz-field">
            <label htmlFor={nameId}>Project name</label>
            <input
              id={nameId}
              className="wz-input"
              value={name}
              placeholder="Acme storefront"
              autoFocus
              autoComplete="off"
              disabled={busy}
              onChange={(e) => {
                setName(e.target.value);
                setError(undefined);
              }}
              onKeyDown={(e) => {
                if (e.key === 'Enter') {
                  e.preventDefault();
                  void create();
                }
              }}
            />
          </div>
          <MultiValueInput
            label="Their live domains or URLs"
            values={domains}
            onChange={setDomains}
            hint={DOMAIN_HINT}
            help="Tovra probes these, links each to whatever serves it on the map, and the fallback watches them from outside."
            disabled={busy}
          />
          {error ? (
            <p className="wz-error" role="alert">
              <X size={14} aria-hidden="true" />
              <bdi>{error}</bdi>
            </p>
          ) : null}
        </div>
        <SidebarPreview name={name} id={id} domainCount={domains.length} />
      </div>
    </StepFrame>
  );
}

function SidebarPreview({
  name,
  id,
  domainCount,
}: {
  name: string;
  id: string;
  domainCount: number;
}) {
  const shown = name.trim();
  return (
    <aside className="wz-preview" aria-label="Preview">
      <small className="wz-preview-title">How it will appear in the sidebar</small>
      <div className="wz-preview-switcher">
        <span className="wz-badge" aria-hidden="true">
          {projectInitials(name)}
        </span>
        <span className="wz-preview-name">
          <b>
            <bdi>{shown || 'Project name'}</bdi>
          </b>
          <small>
            <span className="dot on" aria-hidden="true" /> this computer
          </small>
        </span>
      </div>
      <dl className="wz-preview-rows">
        <div>
          <dt>id</dt>
          <dd className="mono">{id}</dd>
        </div>
        <div>
          <dt>domains</dt>
          <dd>{domainCount > 0 ? domainCount : 'none yet'}</dd>
        </div>
      </dl>
    </aside>
  );
}
