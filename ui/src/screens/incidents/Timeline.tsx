import { localTimeOfDay, timelineKindLabel, timelineKindTone, timelineNewestFirst } from './logic';
import type { TimelineEntry } from '../../domain/incidents/types';

export function Timeline({ entries }: { entries: TimelineEntry[] | undefined }) {
  const list = timelineNewestFirst(entries);
  return (
    <section className="card inc-timeline" aria-label="Timeline">
      <h2>Timeline</h2>
      <ol className="inc-list">
        {list.map((t, i) => {
          const tone = timelineKindTone(t.kind);
          return (
            <li key={`${t.ts}-${i}`} className="inc-tl">
              <span className="mono inc-tl-time">{localTimeOfDay(t.ts)}</span>
              <div>
                <b className={tone ? `inc-tl-${tone}` : undefined}>{timelineKindLabel(t.kind)}</b>
                {t.text ? <div className="inc-tl-text">{t.text}</div> : null}
              </div>
            </li>
          );
        })}
      </ol>
    </section>
  );
}
