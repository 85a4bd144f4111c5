import type { ComponentType } from 'react';
import { AppProvider } from '../frame/AppContext';
import { ToastStack } from '../frame/Toasts';
import { AppChooser } from './AppChooser';
import { ConsentCard } from './ConsentCard';
import { ErrorBoundary } from '../frame/ErrorBoundary';

// The update banner belongs to the settings screen; it joins the root as soon as it exists.
const bannerModules = import.meta.glob<{ UpdateBanner?: ComponentType; default?: ComponentType }>(
  '../screens/settings/UpdateBanner.tsx',
  { eager: true },
);
const bannerModule = Object.values(bannerModules)[0];
const UpdateBanner = bannerModule?.UpdateBanner ?? bannerModule?.default;

export function AppRoot() {
  return (
    <ErrorBoundary>
      <AppProvider>
        <AppChooser />
        <ToastStack />
        <ConsentCard />
        {UpdateBanner ? <UpdateBanner /> : null}
      </AppProvider>
    </ErrorBoundary>
  );
}
