import { CircleCheck } from 'lucide-react';
import type { Project } from '../../core/types';
import { PlacementPicker } from '../watchers/PlacementPicker';
import type { PlacementChoice } from '../watchers/placement';
import { StepFrame } from './StepFrame';
import { placementDetail, placementNote, placementWhere } from './watcher';

export interface WatcherStepProps {
  project: Project;
  placement: PlacementChoice | undefined;
  onPlacement(choice: PlacementChoice | undefined): void;
  onBack?: () => void;
  onDone(note: string): void;
}

/** Step 4: where the watcher runs. Nothing is saved here; the map step writes the placement. */
export function WatcherStep({ project, placement, onPlacement, onBack, onDone }: WatcherStepProps) {
  return (
    <StepFrame
      index={4}
      title="Where should the watcher run?"
      sub="The watcher polls every connected system, correlates what it sees and opens incidents. It can live here, on a server you give it, or inside the client's own infrastructure."
      onBack={onBack}
      primary={{
        label: 'Start watching',
        disabled: !placement,
        onClick: () => placement && onDone(placementNote(placement.kind)),
      }}
    >
      {placement ? (
        <div className="wz-placed">
          <CircleCheck size={22} aria-hidden="true" className="wz-placed-icon" />
          <div className="wz-placed-text">
            <b>The watcher will run on {placementWhere(placement.kind)}</b>
            <span>{placementDetail(placement.kind)}</span>
          </div>
          <button type="button" className="btn sm plain" onClick={() => onPlacement(undefined)}>
            Change
          </button>
        </div>
      ) : (
        <PlacementPicker project={project} onChoice={(choice) => onPlacement(choice)} />
      )}
    </StepFrame>
  );
}
