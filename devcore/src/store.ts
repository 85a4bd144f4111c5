import fs from 'node:fs';
import path from 'node:path';

/**
 * State kept in memory and persisted as one JSON file in the data folder. Each API family owns
 * its own top-level key. Writes go to a temporary file that is then renamed, so a crash never
 * leaves a half-written state behind.
 */
export class Store {
  private data: Record<string, unknown> = {};
  private timer: NodeJS.Timeout | null = null;
  readonly file: string;

  constructor(dir: string, name = 'devcore-state.json') {
    this.file = path.join(dir, name);
    try {
      const parsed = JSON.parse(fs.readFileSync(this.file, 'utf8'));
      if (parsed && typeof parsed === 'object' && !Array.isArray(parsed)) this.data = parsed;
    } catch {
      // No state yet, or unreadable: start afresh.
    }
  }

  /** True when the file held state for this key at start. */
  has(key: string): boolean {
    return key in this.data;
  }

  /** The section under `key`, created by `init` when absent. Mutate it, then call `changed()`. */
  section<T>(key: string, init: () => T): T {
    if (!(key in this.data)) this.data[key] = init();
    return this.data[key] as T;
  }

  set<T>(key: string, value: T): T {
    this.data[key] = value;
    this.changed();
    return value;
  }

  /** Schedules a write; many changes in one tick cost one write. */
  changed(): void {
    if (this.timer) return;
    this.timer = setTimeout(() => {
      this.timer = null;
      this.flush();
    }, 50);
    this.timer.unref();
  }

  flush(): void {
    if (this.timer) {
      clearTimeout(this.timer);
      this.timer = null;
    }
    const tmp = `${this.file}.${process.pid}.tmp`;
    fs.mkdirSync(path.dirname(this.file), { recursive: true });
    fs.writeFileSync(tmp, JSON.stringify(this.data), { mode: 0o600 });
    fs.renameSync(tmp, this.file);
  }
}
