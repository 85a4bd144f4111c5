import { useState } from 'react';
import { BrandMark } from '../assets/BrandMark';
import { useApp } from '../frame/AppContext';

export function Splash() {
  const { projectsError, refreshProjects } = useApp();
  const [busy, setBusy] = useState(false);
  return (
    <div className="splash">
      <BrandMark size={48} />
      {projectsError ? (
        <>
          <div className="alert" role="alert">
            {projectsError}
          </div>
          <button
            type="button"
            className="btn primary"
            disabled={busy}
            onClick={() => {
              setBusy(true);
              // A failed retry leaves the splash as it is.
              refreshProjects()
                .catch(() => undefined)
                .finally(() => setBusy(false));
            }}
          >
            Try again
          </button>
        </>
      ) : (
        <p className="splash-text">Starting Tovra…</p>
      )}
    </div>
  );
}
