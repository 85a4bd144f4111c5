import crypto from 'node:crypto';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { makePrivateDir, StartupError } from './store.js';

export interface FolderLock {
  release(): Promise<void>;
}

/**
 * The local endpoint that stands for a data folder. Only one process can listen on it, and the
 * system frees it when that process ends however it ends, so a killed core leaves no stale lock.
 * Linux has abstract sockets and Windows named pipes for this; elsewhere a socket file in the
 * temporary folder serves, with a stale one recognised by nobody answering on it.
 */
function endpointFor(dir: string): { address: string; file?: string } {
  const id = crypto.createHash('sha256').update(fs.realpathSync(dir)).digest('hex').slice(0, 32);
  if (process.platform === 'win32') return { address: `\\\\.\\pipe\\tovra-devcore-${id}` };
  if (process.platform === 'linux') return { address: `\0tovra-devcore-${id}` };
  const file = path.join(os.tmpdir(), `tovra-devcore-${id}.sock`);
  return { address: file, file };
}

function listen(server: net.Server, address: string): Promise<void> {
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(address, () => {
      server.off('error', reject);
      resolve();
    });
  });
}

/** Asks the holder of the endpoint for its process id; null when nobody answers. */
function holderOf(address: string): Promise<string | null> {
  return new Promise((resolve) => {
    let text = '';
    const sock = net.connect(address);
    sock.setEncoding('utf8');
    sock.setTimeout(2000, () => sock.destroy());
    sock.on('data', (d: string) => (text += d));
    sock.on('error', () => resolve(null));
    sock.on('close', () => resolve(text.trim() || '?'));
  });
}

/** Takes the data folder for this process alone; a second core on it stops with the reason. */
export async function lockDataFolder(dir: string, retried = false): Promise<FolderLock> {
  makePrivateDir(dir);
  const { address, file } = endpointFor(dir);
  // Whoever connects learns which process holds the folder.
  const server = net.createServer((sock) => {
    sock.on('error', () => undefined);
    sock.end(String(process.pid));
  });
  try {
    await listen(server, address);
  } catch (err) {
    if ((err as NodeJS.ErrnoException).code !== 'EADDRINUSE') throw err;
    const holder = await holderOf(address);
    if (holder === null && file && !retried) {
      // A socket file left by a core that was killed.
      fs.rmSync(file, { force: true });
      return lockDataFolder(dir, true);
    }
    throw new StartupError(
      `The data folder ${dir} is in use by another development core` +
        `${holder && holder !== '?' ? ` (process ${holder})` : ''}. ` +
        'Stop that core first, or start this one with another DEVCORE_DATA_DIR.',
    );
  }
  server.unref();
  return {
    release: () => new Promise<void>((resolve) => server.close(() => resolve())),
  };
}
