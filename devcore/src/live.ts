import type { IncomingMessage } from 'node:http';
import type { Duplex } from 'node:stream';
import { WebSocketServer, WebSocket } from 'ws';
import { LIMITS } from './limits.js';
import { sameSecret } from './secret.js';

/**
 * The live event stream "/ws/events?token=…&project_id=…". Each socket is bound to one project
 * parameter; a message goes only to the sockets of the project it belongs to.
 */
export class LiveHub {
  // Clients only listen; a frame over the limit closes the socket (1009) before it is buffered.
  private readonly wss = new WebSocketServer({ noServer: true, maxPayload: LIMITS.liveFrameBytes });
  private readonly clients = new Map<WebSocket, string>();

  constructor(private readonly token: string) {}

  /** Takes over an HTTP upgrade; refuses a wrong token with 401 before the handshake. */
  upgrade(req: IncomingMessage, socket: Duplex, head: Buffer): void {
    const url = new URL(req.url ?? '/', 'http://127.0.0.1');
    if (url.pathname !== '/ws/events') {
      socket.end('HTTP/1.1 404 Not Found\r\nConnection: close\r\n\r\n');
      return;
    }
    if (!this.token || !sameSecret(url.searchParams.get('token') ?? '', this.token)) {
      socket.end('HTTP/1.1 401 Unauthorized\r\nConnection: close\r\n\r\n');
      return;
    }
    const project = url.searchParams.get('project_id') || 'default';
    this.wss.handleUpgrade(req, socket, head, (ws) => {
      this.clients.set(ws, project);
      ws.on('close', () => this.clients.delete(ws));
      ws.on('error', () => this.clients.delete(ws));
    });
  }

  /** Sends a message to every socket of `project` (the message's own `project_id`). */
  publish(project: string, message: Record<string, unknown>): void {
    const text = JSON.stringify({ project_id: project, ...message });
    for (const [ws, p] of this.clients) {
      if (p === project && ws.readyState === WebSocket.OPEN) ws.send(text);
    }
  }

  /** Project parameters that have at least one open socket. */
  listeners(): Set<string> {
    return new Set(this.clients.values());
  }

  close(): void {
    for (const ws of this.clients.keys()) ws.terminate();
    this.clients.clear();
    this.wss.close();
  }
}
