import { useState } from 'react';
import { countText } from '../../frame/format';
import { evidenceBlock, evidenceDomId, evidenceTime } from './logic';
import { severityClass } from './SignalsPanel';
import type { EvidenceItem } from '../../domain/incidents/types';

export function EvidenceCatalog({ items, cited }: { items: EvidenceItem[]; cited: string[] }) {
  // Remembered by ref, not position: a reorder between polls must not open another payload.
  const [expanded, setExpanded] = useState<string | null>(null);
  const citedSet = new Set(cited);
  return (
    <section className="panel inc-evidence">
      <h2>
        Evidence catalog{' '}
        <small className="inc-small">{`${countText(items.length, 'item')} · every claim must cite these`}</small>
      </h2>
      <ul className="inc-list">
        {items.map((item, i) => {
          const isCited = citedSet.has(item.ref);
          const open = expanded === item.ref;
          return (
            <li
              key={`${item.ref}-${i}`}
              id={evidenceDomId(item.ref)}
              className={isCited ? 'inc-ev inc-ev-cited' : 'inc-ev'}
            >
              <button
                type="button"
                className="inc-ev-row"
                aria-expanded={open}
                onClick={() => setExpanded(open ? null : item.ref)}
              >
                <span className={isCited ? 'mono inc-ev-ref inc-ev-ref-cited' : 'mono inc-ev-ref'}>
                  {item.ref}
                </span>
                <span
                  className={severityClass(item.severity)}
                  role="img"
                  aria-label={item.severity || 'unknown'}
                />
                <span className="mono inc-ev-time">{evidenceTime(item.ts)}</span>
                <b>
                  <bdi>{item.source}</bdi>
                </b>
                <span className="inc-ev-summary">{item.summary}</span>
              </button>
              {open ? <pre className="inc-ev-payload mono">{evidenceBlock(item)}</pre> : null}
            </li>
          );
        })}
      </ul>
    </section>
  );
}
