import type { ScreenProps } from '../../frame/screenTypes';
import { IncidentDetail } from './IncidentDetail';
import { IncidentList } from './IncidentList';
import './Incidents.css';

export default function Screen({ parts }: ScreenProps) {
  const id = parts[0];
  return id ? <IncidentDetail key={id} id={id} /> : <IncidentList />;
}
