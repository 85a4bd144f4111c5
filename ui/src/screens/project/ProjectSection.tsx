import { useEffect, useId, useState } from 'react';
import { errorText } from '../../core/errors';
import type { Project } from '../../core/types';
import { useApp } from '../../frame/AppContext';
import { navigate } from '../../frame/routes';
import { removeProject, saveProject } from './api';
import { MultiValueInput } from './MultiValueInput';
import { canRemove, canSave, fieldsOf, nextSelection, type ProjectFields } from './projectForm';
import './Project.css';

const REMOVE_TEXT =
  'Stops every watch for this project and removes it from Tovra. Incidents and the audit trail are kept. Credentials saved for it stay on disk until you delete them from the connectors.';

/** The two example forms a live domain can take. */
export const DOMAIN_HINT = 'shop.example.com, https://api.example.com/health';

/**
 * The "Project" section of the settings screen: the selected project's name, domains,
 * repositories and namespaces, and its removal. Mount it as `<ProjectSection />` inside the
 * application context; it reads the selected project from there and shows nothing without one.
 */
export function ProjectSection() {
  const { project } = useApp();
  if (!project) return null;
  return <ProjectSectionBody key={project.id} project={project} />;
}

function ProjectSectionBody({ project }: { project: Project }) {
  const { projects, scope, refreshProjects, selectProject, toast } = useApp();
  const [form, setForm] = useState<ProjectFields>(() => fieldsOf(project));
  const [typed, setTyped] = useState('');
  const [busy, setBusy] = useState(false);
  const nameId = useId();
  const confirmId = useId();

  // A new record of the project (after a save, or a refresh elsewhere) is the new baseline.
  useEffect(() => setForm(fieldsOf(project)), [project]);

  const set = (patch: Partial<ProjectFields>) => setForm((f) => ({ ...f, ...patch }));

  async function save() {
    if (!canSave(form, project, busy)) return;
    setBusy(true);
    try {
      await saveProject(project, form, scope);
      await refreshProjects();
      toast('Project saved', 'ok');
    } catch (err) {
      toast(errorText(err), 'error');
    } finally {
      setBusy(false);
    }
  }

  async function remove() {
    if (!canRemove(typed, project, busy)) return;
    setBusy(true);
    try {
      await removeProject(project, scope);
    } catch (err) {
      toast(errorText(err), 'error');
      setBusy(false);
      return;
    }
    const next = nextSelection(projects ?? [], project.id);
    if (next) selectProject(next);
    // The project is gone whatever the list says; a failed refresh only delays the list.
    await refreshProjects().catch((err: unknown) => toast(errorText(err), 'error'));
    navigate('overview');
  }

  return (
    <div className="ps">
      <section className="panel ps-card" aria-labelledby={`${nameId}-h`}>
        <h2 id={`${nameId}-h`}>Project</h2>
        <div className="ps-field">
          <label htmlFor={nameId}>Name</label>
          <input
            id={nameId}
            className="ps-input"
            value={form.name}
            disabled={busy}
            onChange={(e) => set({ name: e.target.value })}
          />
          <small className="mono ps-id">id: {project.id}</small>
        </div>
        <MultiValueInput
          label="Live domains / URLs"
          values={form.domains}
          onChange={(domains) => set({ domains })}
          hint={DOMAIN_HINT}
          help="Tovra probes each one for response time and uptime. New ones start being watched when you save."
          disabled={busy}
        />
        <MultiValueInput
          label="Repositories"
          values={form.repos}
          onChange={(repos) => set({ repos })}
          hint="acme/storefront"
          help="owner/repo. The code map reads these."
          disabled={busy}
        />
        <MultiValueInput
          label="Kubernetes namespaces"
          values={form.namespaces}
          onChange={(namespaces) => set({ namespaces })}
          hint="shop, payments"
          disabled={busy}
        />
        <div className="ps-actions">
          <button
            type="button"
            className="btn primary"
            disabled={!canSave(form, project, busy)}
            onClick={() => void save()}
          >
            Save changes
          </button>
        </div>
      </section>

      <section className="panel ps-danger" aria-labelledby={`${confirmId}-h`}>
        <h2 id={`${confirmId}-h`}>Remove project</h2>
        <p className="why">{REMOVE_TEXT}</p>
        <div className="ps-field">
          <label htmlFor={confirmId}>
            Type <code>{project.id}</code> to confirm
          </label>
          <input
            id={confirmId}
            className="ps-input mono"
            value={typed}
            autoComplete="off"
            spellCheck={false}
            disabled={busy}
            onChange={(e) => setTyped(e.target.value)}
          />
        </div>
        <div className="ps-actions">
          <button
            type="button"
            className="btn danger"
            disabled={!canRemove(typed, project, busy)}
            onClick={() => void remove()}
          >
            <bdi>Remove {project.name}</bdi>
          </button>
        </div>
      </section>
    </div>
  );
}
