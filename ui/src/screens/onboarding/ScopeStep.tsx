import { InterviewView } from '../project/InterviewView';
import { useInterview } from '../project/useInterview';
import type { MapTarget } from './mapRun';
import { StepFrame, type PrimaryButton } from './StepFrame';

export interface ScopeStepProps {
  target: MapTarget;
  onFinish(): void;
}

/** Step 6: the scope interview, on the core that now watches the project. */
export function ScopeStep({ target, onFinish }: ScopeStepProps) {
  const engine = useInterview({
    projectParam: target.projectParam,
    core: target.core,
    autoStart: true,
    afterSave: onFinish,
  });
  const { phase } = engine.state;

  let primary: PrimaryButton;
  if (phase === 'asking') {
    primary = engine.isLast
      ? { label: 'Save scope', onClick: () => void engine.save() }
      : { label: 'Next', onClick: () => engine.next() };
  } else if (phase === 'saving') {
    primary = { label: 'Saving…', onClick: () => undefined, busy: true };
  } else {
    primary = {
      label: 'Open the dashboard',
      onClick: onFinish,
      disabled: phase === 'waiting' || phase === 'writing' || phase === 'idle',
    };
  }

  return (
    <StepFrame
      index={6}
      title="What should Tovra know about this system?"
      sub="A few questions about what you built. Your answers decide what Tovra prioritises and which components it only watches and never proposes to change."
      hint={
        phase === 'asking' ? (
          <button type="button" className="btn ghost" onClick={onFinish}>
            Skip, I'll do this later
          </button>
        ) : undefined
      }
      primary={primary}
    >
      <InterviewView engine={engine} />
    </StepFrame>
  );
}
