import { useEffect, useState } from 'react';
import type { Project } from '../../core/types';
import { useApp } from '../../frame/AppContext';
import { ErrorBoundary } from '../../frame/ErrorBoundary';
import { navigate } from '../../frame/routes';
import type { ScreenProps } from '../../frame/screenTypes';
import type { PlacementChoice } from '../watchers/placement';
import { CodeStep } from './CodeStep';
import { InfraStep, type InfraDraft } from './InfraStep';
import { MapStep } from './MapStep';
import { mapTarget, type MapTarget } from './mapRun';
import { ProjectStep } from './ProjectStep';
import { Rail } from './Rail';
import { ScopeStep } from './ScopeStep';
import { advance, canReturn, MAP_STEP, startStep, type WizardProgress } from './steps';
import { WatcherStep } from './WatcherStep';
import { WelcomeStep } from './WelcomeStep';
import './Onboarding.css';

/**
 * The guided set-up of a project, from the machine check (first run) or the project step
 * ("New project") to the scope interview. It holds the onboarding mark while shown, so that
 * the project it creates does not swap it for the main frame half-way.
 */
export default function OnboardingWizard(_props: ScreenProps) {
  const { projects, project: selected, setOnboarding, refreshProjects, selectProject } = useApp();
  const projectCount = projects?.length ?? 0;
  // Decided once, as the wizard opens.
  const [opening] = useState(() => ({
    step: startStep(projectCount),
    selected: projectCount > 0 ? selected?.id : undefined,
  }));
  const [progress, setProgress] = useState<WizardProgress>({
    step: opening.step,
    notes: new Map(),
  });
  const [created, setCreated] = useState<Project>();
  const [placement, setPlacement] = useState<PlacementChoice>();
  const [target, setTarget] = useState<MapTarget>();
  const [leaving, setLeaving] = useState(false);
  // The infrastructure step's open tiles and typed namespaces outlive a trip back to the code step.
  const [infraDraft, setInfraDraft] = useState<InfraDraft>();

  useEffect(() => {
    setOnboarding(true);
    return () => setOnboarding(false);
  }, [setOnboarding]);

  const step = progress.step;

  function moveOn(note?: string, record?: Project) {
    if (record) setCreated(record);
    setProgress((p) => advance(p, p.step, note));
  }

  function returnTo(index: number) {
    if (canReturn(index, step, created !== undefined)) setProgress((p) => ({ ...p, step: index }));
  }

  const back = canReturn(step - 1, step, created !== undefined)
    ? () => returnTo(step - 1)
    : undefined;

  function leave() {
    setOnboarding(false);
    navigate('overview');
  }

  /*
   * A project already created stays, with whatever was connected to it; the project that was
   * selected when the wizard opened comes back (on a first run there was none, so the new one
   * stays selected and its overview opens).
   */
  async function cancel() {
    if (leaving) return;
    setLeaving(true);
    if (opening.selected) selectProject(opening.selected);
    await refreshProjects().catch(() => undefined);
    leave();
  }

  async function finish() {
    if (leaving) return;
    setLeaving(true);
    await refreshProjects().catch(() => undefined);
    leave();
  }

  if (step === 0) return <WelcomeStep onNext={() => moveOn()} />;

  let body;
  if (step === 1 || !created) {
    body = <ProjectStep onCreated={(p) => moveOn(p.name, p)} />;
  } else if (step === 2) {
    body = <CodeStep project={created} onBack={back} onDone={(n, p) => moveOn(n, p)} />;
  } else if (step === 3) {
    body = (
      <InfraStep
        project={created}
        draft={infraDraft}
        onDraft={setInfraDraft}
        onBack={back}
        onDone={(n, p) => moveOn(n, p)}
      />
    );
  } else if (step === 4 || !placement) {
    body = (
      <WatcherStep
        project={created}
        placement={placement}
        onPlacement={setPlacement}
        onBack={back}
        onDone={(note) => {
          setTarget(mapTarget(created.id, placement!));
          moveOn(note);
        }}
      />
    );
  } else if (step === MAP_STEP || !target) {
    body = (
      <MapStep
        project={created}
        placement={placement}
        target={target ?? mapTarget(created.id, placement)}
        onDone={(note) => moveOn(note)}
      />
    );
  } else {
    body = <ScopeStep target={target} onFinish={() => void finish()} />;
  }

  return (
    <div className="wz">
      <Rail
        progress={progress}
        projectCount={projectCount}
        projectExists={created !== undefined}
        onReturn={returnTo}
        onCancel={() => void cancel()}
        cancelling={leaving}
      />
      <main className="wz-main">
        <div className="wz-stage" key={step}>
          {/* A step that fails to draw fails alone: the rail, and "Cancel setup", stay. */}
          <ErrorBoundary resetKey={step}>{body}</ErrorBoundary>
        </div>
      </main>
    </div>
  );
}
