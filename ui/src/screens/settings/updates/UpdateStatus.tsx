import { progressLine, type UpdateState } from './updateState';

/** The running installation's progress line and the last failure, as the banner and panel show them. */
export function UpdateStatus({ state }: { state: UpdateState }) {
  return (
    <>
      {state.phase === 'installing' ? (
        <p className="update-progress" role="status">
          {progressLine(state.progress)}
        </p>
      ) : null}
      {state.error ? (
        <div className="alert" role="alert">
          {state.error}
        </div>
      ) : null}
    </>
  );
}
