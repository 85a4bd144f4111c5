import type { ScreenProps } from '../../frame/screenTypes';
import { CodeMapCard } from './CodeMapCard';

/** The dashboard's Code map view: shown inside the dashboard's page, at full width. */
export default function Screen(_props: ScreenProps) {
  return <CodeMapCard />;
}
