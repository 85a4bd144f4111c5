import type { ScreenProps } from '../../frame/screenTypes';
import { SystemMap } from './SystemMap';

export default function Screen(_props: ScreenProps) {
  return <SystemMap />;
}
