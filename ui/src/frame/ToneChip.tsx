import type { ReactNode } from 'react';

export type Tone = 'grey' | 'green' | 'amber' | 'red' | 'pink';

export function ToneChip({ tone = 'grey', children }: { tone?: Tone; children?: ReactNode }) {
  return <span className={`chip chip-${tone}`}>{children}</span>;
}
