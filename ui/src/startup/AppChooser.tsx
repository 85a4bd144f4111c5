import { useApp } from '../frame/AppContext';
import { MainFrame } from '../frame/MainFrame';
import { useRoute } from '../frame/routes';
import { screenFor } from '../frame/screens';
import { OnboardingPlaceholder } from './OnboardingPlaceholder';
import { Splash } from './Splash';

/** Splash until the project list arrives, then the onboarding wizard or the main frame. */
export function AppChooser() {
  const { projects, onboarding } = useApp();
  const parts = useRoute();
  if (!projects) return <Splash />;
  const firstRun = projects.length === 0;
  if (firstRun || parts[0] === 'new' || onboarding) {
    const Wizard = screenFor('onboarding');
    return Wizard ? (
      <Wizard parts={parts.slice(1)} />
    ) : (
      <OnboardingPlaceholder firstRun={firstRun} />
    );
  }
  return <MainFrame />;
}
