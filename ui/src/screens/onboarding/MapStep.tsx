import { Circle, CircleCheck, CircleX, LoaderCircle } from 'lucide-react';
import { useCallback, useEffect, useRef, useState, type CSSProperties } from 'react';
import type { Project } from '../../core/types';
import type { PlacementChoice } from '../watchers/placement';
import { mapApi } from './api';
import {
  chipDelayMs,
  mapTitle,
  nodeChip,
  PHASES,
  runMap,
  WAITING,
  type MapApi,
  type MapTarget,
  type Phase,
  type PhaseKey,
  type Phases,
  type Snapshot,
} from './mapRun';
import { StepFrame } from './StepFrame';

export interface MapStepProps {
  project: Project;
  placement: PlacementChoice;
  target: MapTarget;
  onDone(note: string): void;
  /** The core's requests; tests hand in their own. */
  api?: MapApi;
}

const ICONS = {
  wait: Circle,
  skip: Circle,
  run: LoaderCircle,
  ok: CircleCheck,
  bad: CircleX,
};

/** Step 5: saves the placement, starts watching, maps the system and starts reading the code. */
export function MapStep({ project, placement, target, onDone, api }: MapStepProps) {
  const [phases, setPhases] = useState<Phases>(WAITING);
  const [snapshot, setSnapshot] = useState<Snapshot>();
  const [error, setError] = useState<string>();
  const run = useRef(0);

  const start = useCallback(() => {
    const mine = ++run.current;
    const alive = () => mine === run.current;
    setPhases(WAITING);
    setSnapshot(undefined);
    setError(undefined);
    void runMap(placement, project.repos.length, api ?? mapApi(project.id, target), {
      phase: (key: PhaseKey, p: Phase) => alive() && setPhases((old) => ({ ...old, [key]: p })),
      snapshot: (s) => alive() && setSnapshot(s),
      failed: (m) => alive() && setError(m),
    });
  }, [api, placement, project, target]);

  // Runs once when first shown; "Try again" runs the whole sequence again.
  const started = useRef(false);
  useEffect(() => {
    if (started.current) return;
    started.current = true;
    start();
  }, [start]);
  useEffect(
    () => () => {
      run.current++;
    },
    [],
  );

  return (
    <StepFrame
      index={5}
      title={mapTitle(snapshot, project.name)}
      sub="Tovra is starting the watches and drawing the system. The code is read in the background, so you can open the dashboard as soon as the map is ready."
      primary={{
        label: 'Continue',
        disabled: phases.map.state !== 'ok',
        onClick: () => onDone('Discovered'),
      }}
    >
      <ol className="wz-phases">
        {PHASES.map(({ key, title }) => {
          const p = phases[key];
          const Icon = ICONS[p.state];
          return (
            <li key={key} className={`wz-phase ${p.state}`}>
              <Icon
                size={18}
                className={p.state === 'run' ? 'spin' : undefined}
                aria-hidden="true"
              />
              <span className="wz-phase-text">
                <b>{title}</b>
                {p.note ? (
                  <small>
                    <bdi>{p.note}</bdi>
                  </small>
                ) : null}
              </span>
              <span className="wz-sr">({p.state === 'ok' ? 'done' : p.state})</span>
            </li>
          );
        })}
      </ol>

      {error ? (
        <div className="banner bad" role="alert">
          <bdi>{error}</bdi>
          <button type="button" className="btn sm plain" onClick={start}>
            Try again
          </button>
        </div>
      ) : null}

      {snapshot ? <Discovered snapshot={snapshot} /> : null}
    </StepFrame>
  );
}

function Discovered({ snapshot }: { snapshot: Snapshot }) {
  if (snapshot.nodes.length === 0) {
    return (
      <p className="wz-nothing">
        Nothing was discovered because no infrastructure is connected yet. Add connectors from the
        dashboard and Tovra will map them.
      </p>
    );
  }
  return (
    <div className="wz-found">
      <ul className="wz-chips" aria-label="Discovered components">
        {snapshot.nodes.map((n, i) => (
          <li
            key={n.id}
            className="chip wz-node"
            style={{ '--delay': `${chipDelayMs(i)}ms` } as CSSProperties}
          >
            <bdi>{nodeChip(n)}</bdi>
          </li>
        ))}
      </ul>
      {snapshot.summary ? (
        <p className="wz-summary">
          <bdi>{snapshot.summary}</bdi>
        </p>
      ) : null}
      {[...snapshot.errors].map(([source, message]) => (
        <small key={source} className="wz-disc-error">
          <bdi>
            {source}: {message}
          </bdi>
        </small>
      ))}
    </div>
  );
}
