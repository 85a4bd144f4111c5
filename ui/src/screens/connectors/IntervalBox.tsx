import type { KeyboardEvent } from 'react';
import type { WatchRecord } from './logic';

function blurOnEnter(e: KeyboardEvent<HTMLInputElement>) {
  if (e.key === 'Enter') {
    e.preventDefault();
    e.currentTarget.blur();
  }
}

/**
 * A watch's poll interval, applied when the box loses focus (Enter leaves it). Uncontrolled: a
 * rejected number stays visible until the page is reopened.
 */
export function IntervalBox({
  watch,
  onApply,
  className = 'connectors-interval',
}: {
  watch: WatchRecord;
  onApply(watch: WatchRecord, text: string): void;
  className?: string;
}) {
  return (
    <input
      className={className}
      type="number"
      min={5}
      defaultValue={watch.interval}
      aria-label={`Interval for ${watch.target}`}
      onBlur={(e) => onApply(watch, e.currentTarget.value)}
      onKeyDown={blurOnEnter}
    />
  );
}
