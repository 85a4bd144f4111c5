import { AppProvider } from '../frame/AppContext';
import { ToastStack } from '../frame/Toasts';
import { AppChooser } from './AppChooser';
import { ConsentCard } from './ConsentCard';
import { ErrorBoundary } from '../frame/ErrorBoundary';
import { UpdateBanner } from '../screens/settings/UpdateBanner';

export function AppRoot() {
  return (
    <ErrorBoundary>
      <AppProvider>
        <AppChooser />
        <ToastStack />
        <ConsentCard />
        <UpdateBanner />
      </AppProvider>
    </ErrorBoundary>
  );
}
