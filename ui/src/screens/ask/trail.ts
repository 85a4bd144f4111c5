/**
 * The progress trail of a running answer. A core may send any number of `tool` messages; the
 * screen keeps and draws only the newest few hundred with a count of the others, and draws
 * them at most once per frame, so a flood of messages costs the page their number, not their
 * number squared.
 */
import { useCallback, useEffect, useRef, useState } from 'react';

/** How many of the newest steps are drawn. */
export const TRAIL_SHOWN = 300;

export interface TrailView {
  /** The newest steps' tool names, oldest first. */
  steps: readonly string[];
  /** How many steps came before those. */
  earlier: number;
}

export const EMPTY_TRAIL: TrailView = { steps: [], earlier: 0 };

/** Every step counted, the newest `TRAIL_SHOWN` kept; adding one costs amortised O(1). */
export class TrailLog {
  private items: string[] = [];
  private dropped = 0;

  add(name: string): void {
    this.items.push(name);
    // Trim in batches, so the array is not shifted for every step.
    if (this.items.length >= 2 * TRAIL_SHOWN) {
      const cut = this.items.length - TRAIL_SHOWN;
      this.items.splice(0, cut);
      this.dropped += cut;
    }
  }

  clear(): void {
    this.items = [];
    this.dropped = 0;
  }

  view(): TrailView {
    const extra = Math.max(0, this.items.length - TRAIL_SHOWN);
    return { steps: this.items.slice(extra), earlier: this.dropped + extra };
  }
}

/** "1 earlier step", "40,000 earlier steps". */
export function earlierText(n: number): string {
  return `${n.toLocaleString('en-US')} earlier ${n === 1 ? 'step' : 'steps'}`;
}

function nextFrame(run: () => void): () => void {
  if (typeof requestAnimationFrame === 'function') {
    const id = requestAnimationFrame(run);
    return () => cancelAnimationFrame(id);
  }
  const id = setTimeout(run, 16);
  return () => clearTimeout(id);
}

/**
 * The trail as screen state: `add` records a step at once and asks for one redraw in the next
 * frame however many steps arrive before it; `clear` empties it now.
 */
export function useTrail(): { trail: TrailView; add(name: string): void; clear(): void } {
  const log = useRef<TrailLog>(null);
  log.current ??= new TrailLog();
  const cancel = useRef<(() => void) | undefined>(undefined);
  const [trail, setTrail] = useState<TrailView>(EMPTY_TRAIL);

  const add = useCallback((name: string) => {
    log.current!.add(name);
    cancel.current ??= nextFrame(() => {
      cancel.current = undefined;
      setTrail(log.current!.view());
    });
  }, []);

  const clear = useCallback(() => {
    log.current!.clear();
    cancel.current?.();
    cancel.current = undefined;
    setTrail(EMPTY_TRAIL);
  }, []);

  useEffect(() => () => cancel.current?.(), []);
  return { trail, add, clear };
}
