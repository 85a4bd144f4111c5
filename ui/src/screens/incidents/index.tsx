import type { ScreenProps } from '../../frame/screenTypes';
import { IncidentDetail } from './IncidentDetail';
import { IncidentList } from './IncidentList';
import { IncidentReport } from './report/IncidentReport';
import './Incidents.css';

export default function Screen({ parts }: ScreenProps) {
  const id = parts[0];
  if (!id) return <IncidentList />;
  if (parts[1] === 'report') return <IncidentReport key={id} id={id} />;
  return <IncidentDetail key={id} id={id} />;
}
