import { ToneChip } from '../../frame/ToneChip';
import { statusLabel, statusTone } from '../../domain/incidents/status';

export function StatusChip({ status }: { status: string }) {
  return <ToneChip tone={statusTone(status)}>{statusLabel(status)}</ToneChip>;
}
