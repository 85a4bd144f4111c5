import { useState } from 'react';
import { inShell } from '../../core/shell';
import {
  BANNER_CHECK_DELAY_MS,
  bannerShown,
  installsItself,
  offeredVersion,
  readPostponed,
  writePostponed,
} from './updates/updateState';
import { UpdateStatus } from './updates/UpdateStatus';
import { useUpdates } from './updates/useUpdates';
import './UpdateBanner.css';

/**
 * Offers a newer desktop app anywhere in the window, a few seconds after start. Not modal; a
 * browser view has no shell to update, so it has no banner.
 */
export function UpdateBanner() {
  return inShell() ? <ShellUpdateBanner /> : null;
}

function ShellUpdateBanner() {
  const { state, install } = useUpdates(BANNER_CHECK_DELAY_MS);
  const [later, setLater] = useState(false);
  // Read once: a version postponed in this run is already hidden by `later`.
  const [postponed] = useState(readPostponed);

  if (!bannerShown(state, later, postponed)) return null;
  const version = offeredVersion(state.info) ?? '';
  const running = state.phase === 'installing';

  const postpone = () => {
    writePostponed(version);
    setLater(true);
  };

  return (
    <section className="card update-banner" aria-labelledby="update-banner-title">
      <h2 id="update-banner-title">
        Tovra <bdi>{version}</bdi> is available
      </h2>
      {installsItself(state.info) ? (
        <p>
          You have <bdi>{state.info?.current}</bdi>. The update is signed by Halvik and checked
          before it installs; your projects and history stay as they are.
        </p>
      ) : (
        <p>
          You have <bdi>{state.info?.current}</bdi>, installed by your system&apos;s package
          manager. Update Tovra through it; your projects and history stay as they are.
        </p>
      )}
      <UpdateStatus state={state} />
      {running ? null : (
        <div className="update-actions">
          {installsItself(state.info) ? (
            <button type="button" className="btn sm primary" onClick={() => void install()}>
              Install and restart
            </button>
          ) : null}
          <button type="button" className="btn sm plain" onClick={postpone}>
            Later
          </button>
        </div>
      )}
    </section>
  );
}
