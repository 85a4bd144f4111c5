import type { CoreSettingsSource } from './useCoreSettings';

/** What the settings screen hands every section; most read nothing of it. */
export interface SectionProps {
  /** The scope core's settings record, read once for the screen and shared by its panels. */
  settings: CoreSettingsSource;
}
