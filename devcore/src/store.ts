import { AsyncLocalStorage } from 'node:async_hooks';
import fs from 'node:fs';
import fsp from 'node:fs/promises';
import path from 'node:path';

export const STATE_FILE = 'devcore-state.json';

/** Why the core cannot start; told to the user as it is, without a stack trace. */
export class StartupError extends Error {}

/** A change that did not reach the disk; the request that made it is answered with this. */
export class StoreWriteError extends Error {
  constructor(
    message: string,
    readonly status: number,
  ) {
    super(message);
  }
}

/** The changes one request made, so its answer can wait until they are on disk. */
interface RequestMark {
  /** The store's rollback count when the request first changed something. */
  changedAt?: number;
}

interface Waiter {
  version: number;
  resolve(): void;
  reject(err: Error): void;
}

type Section = Record<string, unknown>;

/**
 * State kept in memory and persisted as one JSON file in the data folder. Each API family owns
 * its own top-level key.
 *
 * A request's answer waits until its changes are durable: written to a temporary file, synced,
 * renamed over the state file, and the folder synced. Changes that arrive while a write runs
 * go together in the next one, so many clients cost few writes. The previous state file is kept
 * beside it as the last good copy. When a write fails, memory goes back to what is on disk and
 * every request whose change was lost is answered with the failure.
 */
export class Store {
  readonly file: string;
  readonly lastGoodFile: string;
  private readonly data: Record<string, unknown>;
  private readonly inits = new Map<string, () => unknown>();
  private readonly marks = new AsyncLocalStorage<RequestMark>();
  /** Text of the state on disk. */
  private onDisk: string;
  /** Counts changes; `durable` is the count the disk holds. */
  private version = 0;
  private durable = 0;
  private rollbacks = 0;
  private writing = false;
  private scheduled = false;
  private failing = false;
  private waiters: Waiter[] = [];

  private constructor(
    dir: string,
    data: Record<string, unknown>,
    onDisk: string,
    private readonly log: (...args: unknown[]) => void,
  ) {
    this.file = path.join(dir, STATE_FILE);
    this.lastGoodFile = lastGoodOf(this.file);
    this.data = data;
    this.onDisk = onDisk;
  }

  /**
   * Opens the state in `dir`. A damaged state file is never written over: the core starts from
   * the last good copy and keeps the damaged file under another name, or, without a good copy,
   * refuses to start. Temporary files of an interrupted write are removed.
   */
  static open(dir: string, log: (...args: unknown[]) => void): Store {
    makePrivateDir(dir);
    const file = path.join(dir, STATE_FILE);
    // Files an earlier version left readable by others hold the same credentials: close them now.
    for (const f of [file, lastGoodOf(file)]) chmodIfThere(f, PRIVATE_FILE);
    for (const f of fs.readdirSync(dir)) {
      if (f.startsWith(`${STATE_FILE}.`) && f.endsWith('.tmp'))
        fs.rmSync(path.join(dir, f), { force: true });
    }
    const main = readState(file);
    if (main === null) return new Store(dir, {}, '{}', log);
    if ('data' in main) return new Store(dir, main.data, main.text, log);

    const lastGood = lastGoodOf(file);
    const copy = readState(lastGood);
    if (copy === null || !('data' in copy)) {
      throw new StartupError(
        `The state file ${file} is damaged (${main.problem}) and there is no good copy of it ` +
          `(${lastGood} is ${copy === null ? 'missing' : `damaged too: ${copy.problem}`}). ` +
          'The development core leaves the file as it is: repair it, or move it away to start afresh.',
      );
    }
    const aside = `${file}.damaged-${new Date().toISOString().replace(/[:.]/g, '-')}`;
    fs.renameSync(file, aside);
    fs.chmodSync(aside, PRIVATE_FILE);
    writeDurableSync(file, copy.text);
    log(
      `the state file ${file} is damaged (${main.problem}); started from the last good copy ${lastGood}. The damaged file is kept as ${aside}.`,
    );
    return new Store(dir, copy.data, copy.text, log);
  }

  /** True when the file held state for this key at start. */
  has(key: string): boolean {
    return key in this.data;
  }

  /** The section under `key`, created by `init` when absent. Mutate it, then call `changed()`. */
  section<T>(key: string, init: () => T): T {
    if (!this.inits.has(key)) this.inits.set(key, init);
    if (!(key in this.data)) this.data[key] = init();
    return this.data[key] as T;
  }

  set<T>(key: string, value: T): T {
    this.data[key] = value;
    this.changed();
    return value;
  }

  /** Records a change; it is written soon, together with every other change made by then. */
  changed(): void {
    this.version++;
    const mark = this.marks.getStore();
    if (mark && mark.changedAt === undefined) mark.changedAt = this.rollbacks;
    this.schedule();
  }

  /**
   * Runs a request's handler and, when it changed anything, waits until that change is on disk.
   * Throws `StoreWriteError` when it could not be written (or was undone by a failed write).
   */
  async request<T>(fn: () => T | Promise<T>): Promise<T> {
    const mark: RequestMark = {};
    const out = await this.marks.run(mark, fn);
    if (mark.changedAt !== undefined) {
      await this.commit();
      if (this.rollbacks !== mark.changedAt) throw this.lastFailure!;
    }
    return out;
  }

  /** Resolves once every change made so far is on disk; rejects when the write failed. */
  commit(): Promise<void> {
    if (this.durable >= this.version) return Promise.resolve();
    return new Promise((resolve, reject) => {
      this.waiters.push({ version: this.version, resolve, reject });
      this.schedule();
    });
  }

  /** Writes what is pending before the core stops; a failure is logged, the last good state stays. */
  async close(): Promise<void> {
    await this.commit().catch(() => undefined);
  }

  private lastFailure: StoreWriteError | undefined;

  private schedule(): void {
    // A write in progress takes the new changes in its next round.
    if (this.scheduled || this.writing) return;
    this.scheduled = true;
    // One turn of the event loop later, so the changes of everything running now go together.
    setImmediate(() => {
      this.scheduled = false;
      void this.pump();
    });
  }

  private async pump(): Promise<void> {
    if (this.writing) return;
    this.writing = true;
    try {
      while (this.durable < this.version) {
        const version = this.version;
        const text = JSON.stringify(this.data);
        try {
          await writeDurable(this.file, text);
          this.durable = version;
          this.onDisk = text;
          if (this.failing) this.log('the state file can be written again');
          this.failing = false;
          this.settle(version);
        } catch (err) {
          this.fail(err as NodeJS.ErrnoException);
        }
      }
    } finally {
      this.writing = false;
    }
  }

  /**
   * A failed write: memory returns to the state on disk, and every waiting request fails, also
   * those whose changes came during the write, since going back undid them too.
   */
  private fail(err: NodeJS.ErrnoException): void {
    const failure = writeFailure(this.file, err);
    this.lastFailure = failure;
    if (!this.failing) this.log(`could not write the state file: ${err.message}`);
    this.failing = true;
    this.restore(JSON.parse(this.onDisk) as Record<string, unknown>);
    this.rollbacks++;
    this.durable = this.version;
    const waiters = this.waiters;
    this.waiters = [];
    for (const w of waiters) w.reject(failure);
  }

  private settle(version: number): void {
    const done = this.waiters.filter((w) => w.version <= version);
    this.waiters = this.waiters.filter((w) => w.version > version);
    for (const w of done) w.resolve();
  }

  /**
   * Puts the saved state back. Sections are refilled in place, since modules keep references to
   * their section objects; a section the disk does not have yet starts again from its initial value.
   */
  private restore(saved: Record<string, unknown>): void {
    for (const key of Object.keys(this.data)) {
      if (key in saved) continue;
      const init = this.inits.get(key);
      if (init) refill(this.data, key, init());
      else delete this.data[key];
    }
    for (const [key, value] of Object.entries(saved)) refill(this.data, key, value);
  }
}

function isPlainObject(v: unknown): v is Section {
  return !!v && typeof v === 'object' && !Array.isArray(v);
}

function refill(data: Record<string, unknown>, key: string, value: unknown): void {
  const current = data[key];
  if (isPlainObject(current) && isPlainObject(value)) {
    for (const k of Object.keys(current)) delete current[k];
    Object.assign(current, value);
  } else {
    data[key] = value;
  }
}

function lastGoodOf(file: string): string {
  return `${file}.last-good`;
}

/** The state in a file: nothing when there is no file, else its data or what is wrong with it. */
function readState(
  file: string,
): null | { data: Record<string, unknown>; text: string } | { problem: string } {
  let text: string;
  try {
    text = fs.readFileSync(file, 'utf8');
  } catch (err) {
    if ((err as NodeJS.ErrnoException).code === 'ENOENT') return null;
    throw new StartupError(`The state file ${file} cannot be read: ${(err as Error).message}`);
  }
  if (text.trim() === '') return { problem: 'it is empty' };
  try {
    const data = JSON.parse(text) as unknown;
    if (!isPlainObject(data)) return { problem: 'it does not hold a JSON object' };
    return { data, text };
  } catch (err) {
    return { problem: `it is not valid JSON: ${(err as Error).message}` };
  }
}

/** Modes of everything the core writes: it holds credentials, so nobody else reads it. */
export const PRIVATE_FILE = 0o600;
export const PRIVATE_DIR = 0o700;

/** Creates `dir` (and missing parents) owner-only; an existing folder keeps its mode. */
export function makePrivateDir(dir: string): void {
  fs.mkdirSync(dir, { recursive: true, mode: PRIVATE_DIR });
}

function chmodIfThere(file: string, mode: number): void {
  try {
    if ((fs.statSync(file).mode & 0o777) !== mode) fs.chmodSync(file, mode);
  } catch (err) {
    if ((err as NodeJS.ErrnoException).code !== 'ENOENT') throw err;
  }
}

/** Error codes of platforms and file systems that cannot sync a folder; the rename stands anyway. */
const NO_FOLDER_SYNC = new Set(['EISDIR', 'EINVAL', 'EPERM', 'EBADF', 'ENOTSUP', 'EACCES']);

/**
 * Replaces `file` by `text` so that a crash at any moment leaves either the old or the new file,
 * and the new one is on disk once this resolves. The old file is kept as the last good copy.
 */
async function writeDurable(file: string, text: string): Promise<void> {
  const tmp = `${file}.${process.pid}.tmp`;
  try {
    const fh = await fsp.open(tmp, 'w', PRIVATE_FILE);
    try {
      await fh.writeFile(text);
      await fh.sync();
    } finally {
      await fh.close();
    }
    await keepLastGood(file);
    await fsp.rename(tmp, file);
  } catch (err) {
    await fsp.rm(tmp, { force: true }).catch(() => undefined);
    throw err;
  }
  let dir: fsp.FileHandle | undefined;
  try {
    dir = await fsp.open(path.dirname(file), 'r');
    await dir.sync();
  } catch (err) {
    if (!NO_FOLDER_SYNC.has((err as NodeJS.ErrnoException).code ?? '')) throw err;
  } finally {
    await dir?.close();
  }
}

/** Keeps the current state file, which was complete when written, as the last good copy. */
async function keepLastGood(file: string): Promise<void> {
  const copy = lastGoodOf(file);
  await fsp.rm(copy, { force: true });
  try {
    // A second name for the same bytes: costs no copy.
    await fsp.link(file, copy);
  } catch (err) {
    const code = (err as NodeJS.ErrnoException).code;
    if (code === 'ENOENT') return;
    await fsp.copyFile(file, copy);
  }
  // Both names are owner-only, whatever mode the old file had.
  await fsp.chmod(copy, PRIVATE_FILE);
}

/** The same as `writeDurable`, for start-up, before anything else runs. */
function writeDurableSync(file: string, text: string): void {
  const tmp = `${file}.${process.pid}.tmp`;
  const fd = fs.openSync(tmp, 'w', PRIVATE_FILE);
  try {
    fs.writeFileSync(fd, text);
    fs.fsyncSync(fd);
  } finally {
    fs.closeSync(fd);
  }
  fs.renameSync(tmp, file);
}

/** The answer to a request whose change could not be written: what happened, in the user's words. */
function writeFailure(file: string, err: NodeJS.ErrnoException): StoreWriteError {
  const reasons: Record<string, string> = {
    ENOSPC: 'the disk is full',
    EDQUOT: 'the disk quota is used up',
    EFBIG: 'the file would pass the size limit for files',
    EROFS: 'the disk is read-only',
    EACCES: 'no permission to write there',
    EPERM: 'no permission to write there',
    EIO: 'the disk reported an input/output error',
  };
  const reason = reasons[err.code ?? ''] ?? err.message;
  const space = ['ENOSPC', 'EDQUOT', 'EFBIG'].includes(err.code ?? '');
  return new StoreWriteError(
    `Could not save the change to ${file}: ${reason}${err.code ? ` (${err.code})` : ''}. ` +
      'Nothing was changed; the development core keeps its last saved state.' +
      (space ? ' Free some space and try again.' : ''),
    space ? 507 : 500,
  );
}
