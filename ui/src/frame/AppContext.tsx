import {
  createContext,
  useCallback,
  useContext,
  useEffect,
  useMemo,
  useRef,
  useState,
  type ReactNode,
} from 'react';
import * as v from 'valibot';
import { errorText, UNREACHABLE_MESSAGE } from '../core/errors';
import { coreRequest } from '../core/request';
import { optList, optText } from '../core/schema';
import { resolveScope } from '../core/scope';
import { ScopeContext } from '../core/scopeContext';
import { Project, type ProjectScope } from '../core/types';

const ProjectsAnswer = v.nullable(v.object({ projects: optList(Project) }));
const HealthAnswer = v.nullable(v.looseObject({ version: optText }));

export type ToastTone = 'info' | 'ok' | 'error';

export interface Toast {
  id: number;
  text: string;
  tone: ToastTone;
}

export interface AppState {
  projects?: Project[];
  projectsError?: string;
  project?: Project;
  scope?: ProjectScope;
  scopeError?: string;
  selectProject(id: string): void;
  refreshProjects(): Promise<Project[]>;
  toasts: Toast[];
  toast(text: string, tone?: ToastTone): void;
  version: string;
  onboarding: boolean;
  setOnboarding(v: boolean): void;
}

export const ACTIVE_PROJECT_KEY = 'tovra.activeProject';
export const TOAST_MS = 5000;

export const AppContext = createContext<AppState | undefined>(undefined);

export function useApp(): AppState {
  const app = useContext(AppContext);
  if (!app) throw new Error('useApp needs an AppProvider');
  return app;
}

/** The remembered project when it is still in the list, else the first one. */
export function pickProject(
  projects: Project[] | undefined,
  remembered: string | null,
): Project | undefined {
  if (!projects || projects.length === 0) return undefined;
  return projects.find((p) => p.id === remembered) ?? projects[0];
}

function readRemembered(): string | null {
  try {
    return window.localStorage.getItem(ACTIVE_PROJECT_KEY);
  } catch {
    return null;
  }
}

export function AppProvider({ children }: { children: ReactNode }) {
  const [projects, setProjects] = useState<Project[]>();
  const [projectsError, setProjectsError] = useState<string>();
  const [remembered, setRemembered] = useState<string | null>(readRemembered);
  const [scope, setScope] = useState<ProjectScope>();
  const [scopeError, setScopeError] = useState<string>();
  const [toasts, setToasts] = useState<Toast[]>([]);
  const [version, setVersion] = useState('');
  const [onboarding, setOnboarding] = useState(false);
  const nextToast = useRef(1);

  const refreshProjects = useCallback(async () => {
    const answer = await coreRequest('/api/projects', ProjectsAnswer);
    const list = answer?.projects ?? [];
    setProjects(list);
    setProjectsError(undefined);
    return list;
  }, []);

  useEffect(() => {
    refreshProjects().catch((err: unknown) => {
      setProjectsError(errorText(err) || UNREACHABLE_MESSAGE);
    });
    coreRequest('/api/health', HealthAnswer).then(
      (h) => setVersion(h?.version ?? ''),
      () => undefined,
    );
  }, [refreshProjects]);

  const project = useMemo(() => pickProject(projects, remembered), [projects, remembered]);

  // Every new record of the selected project resolves its scope again; a late answer for an
  // earlier selection is dropped.
  useEffect(() => {
    setScope(undefined);
    setScopeError(undefined);
    if (!project) return;
    let current = true;
    resolveScope(project).then(
      (s) => {
        if (current) setScope(s);
      },
      (err: unknown) => {
        if (current) setScopeError(`Watcher for ${project.name} is unreachable: ${errorText(err)}`);
      },
    );
    return () => {
      current = false;
    };
  }, [project]);

  const selectProject = useCallback((id: string) => {
    try {
      window.localStorage.setItem(ACTIVE_PROJECT_KEY, id);
    } catch {
      // The selection then holds for this run only.
    }
    setRemembered(id);
  }, []);

  const toast = useCallback((text: string, tone: ToastTone = 'info') => {
    const id = nextToast.current++;
    setToasts((list) => [...list, { id, text, tone }]);
    setTimeout(() => setToasts((list) => list.filter((t) => t.id !== id)), TOAST_MS);
  }, []);

  const fields: AppState = {
    projects,
    projectsError,
    project,
    scope,
    scopeError,
    selectProject,
    refreshProjects,
    toasts,
    toast,
    version,
    onboarding,
    setOnboarding,
  };
  // A new context object only when a field changed: its fields are its dependencies (always the
  // same keys, so the list keeps its length), which no added field can be left out of.
  const value = useMemo(() => fields, Object.values(fields));

  return (
    <AppContext.Provider value={value}>
      <ScopeContext.Provider value={scope}>{children}</ScopeContext.Provider>
    </AppContext.Provider>
  );
}
