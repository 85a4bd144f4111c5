import { BrandMark } from '../assets/BrandMark';
import { useApp } from '../frame/AppContext';
import { navigate } from '../frame/routes';

/**
 * Shown where the onboarding wizard goes until it exists: says what it will do, and lets a user
 * who already has projects go back.
 */
export function OnboardingPlaceholder({ firstRun }: { firstRun: boolean }) {
  const { projects } = useApp();
  return (
    <div className="splash onboarding-placeholder">
      <BrandMark size={48} />
      <div className="card panel">
        <h2>{firstRun ? 'Welcome to Tovra' : 'New project'}</h2>
        <p className="why">
          The guided set-up takes you from here to a watched project in one pass: check this
          machine, name the client's project and its live domains, pick the repositories, connect
          the infrastructure, place the watcher, map the system and answer the scope interview.
        </p>
        <p className="why">The guided set-up is not available in this version yet.</p>
        {projects && projects.length > 0 ? (
          <button type="button" className="btn plain" onClick={() => navigate('overview')}>
            Back to the dashboard
          </button>
        ) : null}
      </div>
    </div>
  );
}
