import { inShell } from '../../core/shell';
import { installedBy, mayInstall, panelStatus } from './updates/updateState';
import { UpdateStatus } from './updates/UpdateStatus';
import { useUpdates } from './updates/useUpdates';

/** The desktop app's updates; a browser view's core is updated the way it was installed. */
export function UpdatesPanel() {
  return inShell() ? <ShellUpdatesPanel /> : <BrowserUpdatesPanel />;
}

function BrowserUpdatesPanel() {
  return (
    <section className="panel settings-panel">
      <h2>Updates</h2>
      <p className="why">
        {'This is the browser view of a Tovra core. Update it the way it was installed: '}
        <code>npx @halvik/tovra@latest</code>
        {", a new container image, or the desktop app's own updates."}
      </p>
    </section>
  );
}

/** Its own update state, apart from the banner's; checks once each time it is shown. */
function ShellUpdatesPanel() {
  const { state, check, install } = useUpdates(0);
  const status = panelStatus(state);
  const notes = state.info?.notes;
  const offering = state.phase === 'available' || state.phase === 'installing';
  const installer = installedBy(state.info);

  return (
    <section className="panel settings-panel">
      <h2>Updates</h2>
      <p className="why">
        {
          'Tovra checks for a new version a few seconds after it starts and asks before installing anything. Every update is signed; one that does not verify against the key built into this app is refused.'
        }
      </p>
      <dl className="settings-facts">
        <dt>This app</dt>
        <dd>{state.info?.current || '…'}</dd>
        {installer ? (
          <>
            <dt>Installed by</dt>
            <dd>{installer}</dd>
          </>
        ) : null}
        <dt>Status</dt>
        <dd role="status">
          {'text' in status ? (
            status.text
          ) : (
            <>
              {'Tovra '}
              <b>{status.version}</b>
              {' is available.'}
            </>
          )}
        </dd>
        {offering && notes ? (
          <>
            <dt>What changed</dt>
            <dd className="update-notes">{notes}</dd>
          </>
        ) : null}
      </dl>
      <UpdateStatus state={state} />
      {state.elsewhere ? (
        <p className="why" role="status">
          The update banner is installing this version; Tovra will restart when it is done.
        </p>
      ) : null}
      <div className="settings-actions">
        {mayInstall(state) ? (
          <button type="button" className="btn sm primary" onClick={() => void install()}>
            Install and restart
          </button>
        ) : null}
        <button
          type="button"
          className="btn sm plain"
          disabled={state.phase === 'checking' || state.phase === 'installing' || state.elsewhere}
          onClick={() => void check()}
        >
          Check now
        </button>
      </div>
    </section>
  );
}
