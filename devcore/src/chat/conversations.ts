import fs from 'node:fs';
import fsp from 'node:fs/promises';
import path from 'node:path';
import { makePrivateDir, PRIVATE_FILE } from '../store.js';

/**
 * The messages of each conversation, one file per conversation with one JSON line per message,
 * beside the state file. A new message is appended and synced, so saving it costs that message,
 * not the conversation, and never the rest of the state. A line cut short by a crash in the middle
 * of an append is dropped when the file is read.
 */
export class ConversationFiles<M> {
  /** Messages of conversations read since start; a conversation is read once. */
  private readonly cache = new Map<string, M[]>();
  /** Appends and removals of one conversation happen in order. */
  private readonly queues = new Map<string, Promise<unknown>>();

  constructor(
    readonly dir: string,
    private readonly log: (...args: unknown[]) => void,
  ) {}

  fileOf(id: string): string {
    // Ids are the core's own ("chat-<hex>"); the check keeps any other text out of the path.
    if (!/^[A-Za-z0-9_-]{1,80}$/.test(id))
      throw new Error(`not a conversation id: ${JSON.stringify(id)}`);
    return path.join(this.dir, `${id}.jsonl`);
  }

  /** The messages of a conversation, oldest first (none when it has no file yet). */
  messages(id: string): M[] {
    let list = this.cache.get(id);
    if (!list) {
      list = this.read(id);
      this.cache.set(id, list);
    }
    return list;
  }

  /** Adds messages to a conversation; resolves once they are on disk. */
  append(id: string, ...added: M[]): Promise<void> {
    const list = this.messages(id);
    list.push(...added);
    const text = added.map((m) => `${JSON.stringify(m)}\n`).join('');
    return this.queued(id, async () => {
      makePrivateDir(this.dir);
      const fh = await fsp.open(this.fileOf(id), 'a', PRIVATE_FILE);
      try {
        await fh.appendFile(text);
        await fh.sync();
      } finally {
        await fh.close();
      }
    });
  }

  /** Writes a whole conversation at once (moving one out of an older state file). */
  writeAllSync(id: string, messages: M[]): void {
    makePrivateDir(this.dir);
    const file = this.fileOf(id);
    const tmp = `${file}.tmp`;
    const fd = fs.openSync(tmp, 'w', PRIVATE_FILE);
    try {
      fs.writeFileSync(fd, messages.map((m) => `${JSON.stringify(m)}\n`).join(''));
      fs.fsyncSync(fd);
    } finally {
      fs.closeSync(fd);
    }
    fs.renameSync(tmp, file);
    this.cache.set(id, messages.slice());
  }

  remove(id: string): Promise<void> {
    this.cache.delete(id);
    return this.queued(id, () => fsp.rm(this.fileOf(id), { force: true }));
  }

  /** Runs `fn` after what is queued for this conversation; the queue is dropped once it is empty. */
  private queued(id: string, fn: () => Promise<unknown>): Promise<void> {
    const before = this.queues.get(id) ?? Promise.resolve();
    const run = before.catch(() => undefined).then(fn);
    this.queues.set(id, run);
    void run
      .catch(() => undefined)
      .then(() => {
        if (this.queues.get(id) === run) this.queues.delete(id);
      });
    return run.then(() => undefined);
  }

  private read(id: string): M[] {
    let text: string;
    try {
      text = fs.readFileSync(this.fileOf(id), 'utf8');
    } catch (err) {
      if ((err as NodeJS.ErrnoException).code === 'ENOENT') return [];
      throw err;
    }
    const out: M[] = [];
    const lines = text.split('\n');
    lines.forEach((line, i) => {
      if (line.trim() === '') return;
      try {
        out.push(JSON.parse(line) as M);
      } catch {
        // Only the last line can be cut short by a crash; anything else is worth a word.
        if (i < lines.length - 1 && lines.slice(i + 1).some((l) => l.trim() !== '')) {
          this.log(`conversation ${id}: skipped a damaged line ${i + 1} of ${this.fileOf(id)}`);
        }
      }
    });
    return out;
  }
}
