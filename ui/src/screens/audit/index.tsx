import { Download, ShieldCheck, ShieldX } from 'lucide-react';
import { useEffect, useState } from 'react';
import { errorText } from '../../core/errors';
import { usePoll } from '../../core/poll';
import { useApp } from '../../frame/AppContext';
import { EmptyState } from '../../frame/EmptyState';
import { LoadingGate } from '../../frame/LoadingGate';
import { PageFrame, crumb } from '../../frame/PageFrame';
import type { ScreenProps } from '../../frame/screenTypes';
import { ToneChip } from '../../frame/ToneChip';
import { exportAuditCsv } from './exportCsv';
import {
  AUDIT_KINDS,
  AuditResponse,
  chainText,
  chipText,
  chipTone,
  detailText,
  listPath,
  whenText,
  type ChainVerdict,
} from './logic';
import './Audit.css';

export const AUDIT_POLL_MS = 15000;

export default function Screen(_props: ScreenProps) {
  const { project, scope, toast } = useApp();
  const [kind, setKind] = useState('');
  const source = usePoll(listPath(kind), AuditResponse, AUDIT_POLL_MS);
  const chain = useLastVerdict(source.data?.chain, scope);

  const onExport = async () => {
    try {
      if (!scope) throw new Error('No project selected');
      await exportAuditCsv(scope, kind);
    } catch (err) {
      toast(errorText(err), 'error');
    }
  };

  return (
    <PageFrame
      crumb={crumb(project?.name, 'Audit trail')}
      title="Audit trail"
      sub={
        chain ? (
          <span className={chain.intact ? 'au-verdict au-ok' : 'au-verdict au-bad'}>
            {chain.intact ? (
              <ShieldCheck size={16} aria-hidden="true" />
            ) : (
              <ShieldX size={16} aria-hidden="true" />
            )}
            {chainText(chain)}
          </span>
        ) : undefined
      }
      actions={
        <>
          <select
            className="au-filter"
            aria-label="Filter"
            value={kind}
            onChange={(e) => setKind(e.target.value)}
          >
            <option value="">everything</option>
            {AUDIT_KINDS.map((k) => (
              <option key={k} value={k}>
                {k}
              </option>
            ))}
          </select>
          <button type="button" className="btn sm plain" onClick={onExport}>
            <Download size={15} aria-hidden="true" /> CSV
          </button>
        </>
      }
    >
      <LoadingGate source={source}>
        {(data) =>
          data.entries.length === 0 ? (
            <EmptyState title="Nothing recorded yet" />
          ) : (
            <div className="card au-card">
              <table className="table au-table">
                <thead>
                  <tr>
                    <th>#</th>
                    <th>When</th>
                    <th>What</th>
                    <th>Who</th>
                    <th>Detail</th>
                  </tr>
                </thead>
                <tbody>
                  {data.entries.map((e) => (
                    <tr key={e.seq}>
                      <td className="mono">{e.seq}</td>
                      <td className="mono au-when nowrap">{whenText(e.ts)}</td>
                      <td>
                        <ToneChip tone={chipTone(e)}>{chipText(e)}</ToneChip>
                      </td>
                      <td className="mono">
                        <bdi>{e.actor}</bdi>
                      </td>
                      <td className="au-detail">{detailText(e)}</td>
                    </tr>
                  ))}
                </tbody>
              </table>
            </div>
          )
        }
      </LoadingGate>
    </PageFrame>
  );
}

/**
 * The chain verdict covers the whole ledger, not the filter: it stays while another kind loads
 * and is forgotten only when the project changes.
 */
function useLastVerdict(
  latest: ChainVerdict | undefined,
  scope: unknown,
): ChainVerdict | undefined {
  const [kept, setKept] = useState<{ scope: unknown; chain: ChainVerdict }>();
  useEffect(() => {
    if (latest) setKept({ scope, chain: latest });
  }, [latest, scope]);
  if (latest) return latest;
  return kept && kept.scope === scope ? kept.chain : undefined;
}
