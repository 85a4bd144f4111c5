import { useApp } from '../frame/AppContext';
import { MainFrame } from '../frame/MainFrame';
import { useRoute } from '../frame/routes';
import { screenFor } from '../frame/screens';
import { Splash } from './Splash';

/**
 * Splash until the project list arrives, then the onboarding wizard (no project yet, the route
 * "new", or a wizard still under way) or the main frame.
 */
export function AppChooser() {
  const { projects, onboarding } = useApp();
  const parts = useRoute();
  if (!projects) return <Splash />;
  if (projects.length === 0 || parts[0] === 'new' || onboarding) {
    const Wizard = screenFor('onboarding');
    return Wizard ? <Wizard parts={parts.slice(1)} /> : null;
  }
  return <MainFrame />;
}
