// The project's own sections live with the project screens; the settings screen mounts them here.
export { ProjectSection } from '../project/ProjectSection';
export { ScopeSection } from '../project/ScopeSection';
