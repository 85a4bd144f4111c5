import type { ReactNode } from 'react';

/**
 * A number that flashes in the accent colour and fades back: remounting on a new `trigger`
 * replays the cue. The style sheet turns it off under reduced motion.
 */
export function Cue({ trigger, children }: { trigger?: string | number; children: ReactNode }) {
  return (
    <span key={trigger ?? 'once'} className="tm-cue">
      {children}
    </span>
  );
}
