import type { ScreenProps } from '../../frame/screenTypes';
import { ConnectorPage } from './ConnectorPage';
import { ConnectorsList } from './ConnectorsList';
import './Connectors.css';

/** Route `connectors` lists the providers; `connectors/<id>` opens one. */
export default function Screen({ parts }: ScreenProps) {
  const raw = parts[0];
  if (raw === undefined) return <ConnectorsList />;
  let id = raw;
  try {
    id = decodeURIComponent(raw);
  } catch {
    // A malformed escape is taken literally; the core will not know the id.
  }
  // A new id starts a fresh page: no typed credentials or watch inputs carry over.
  return <ConnectorPage key={id} id={id} />;
}
