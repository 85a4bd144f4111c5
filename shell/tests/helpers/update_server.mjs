// A release server for the update tests: HTTPS with the tests' own certificate, answering from a
// routes file that is read again on every request, so a test can change what it serves.
//
//   node update_server.mjs --cert server.pem --key server.key --routes routes.json
//
// Prints the port it listens on (127.0.0.1, chosen by the system) as its first line and ends
// when its standard input closes, so it never outlives the test that started it.
// A route: { "status": 200, "file": "/abs/path" | "body": "text", "contentType": "...",
//            "chunkBytes": 65536, "delayMs": 0, "length": true, "location": "https://...",
//            "announce": 5368709120 (a Content-Length other than the body's),
//            "endless": true (the body's chunks again and again until the client goes) }
import { readFileSync } from 'node:fs';
import { createServer } from 'node:https';
import { parseArgs } from 'node:util';

const { values } = parseArgs({
  options: { cert: { type: 'string' }, key: { type: 'string' }, routes: { type: 'string' } },
});

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function answer(req, res) {
  const routes = JSON.parse(readFileSync(values.routes, 'utf8'));
  const route = Object.hasOwn(routes, req.url) ? routes[req.url] : null;
  if (!route) {
    res.writeHead(404, { 'Content-Type': 'text/plain' }).end('no such file\n');
    return;
  }
  const body = route.file ? readFileSync(route.file) : Buffer.from(route.body ?? '');
  const headers = { 'Content-Type': route.contentType ?? 'application/octet-stream' };
  if (route.location) headers.Location = route.location;
  if (route.length !== false && route.status !== 204) headers['Content-Length'] = route.announce ?? body.length;
  res.writeHead(route.status ?? 200, headers);
  if (route.status === 204) {
    res.end();
    return;
  }
  const step = route.chunkBytes ?? (body.length || 1);
  do {
    for (let at = 0; at < body.length; at += step) {
      if (req.destroyed || res.destroyed) return;
      if (!res.write(body.subarray(at, at + step))) {
        await new Promise((resume) => {
          const done = () => {
            res.off('drain', done).off('close', done);
            resume();
          };
          res.on('drain', done).on('close', done);
        });
      }
      if (route.delayMs) await sleep(route.delayMs);
    }
  } while (route.endless && !req.destroyed && !res.destroyed);
  res.end();
}

const server = createServer({ cert: readFileSync(values.cert), key: readFileSync(values.key) }, (req, res) => {
  answer(req, res).catch((err) => {
    if (!res.headersSent) res.writeHead(500).end(String(err));
    else res.destroy();
  });
});
server.listen(0, '127.0.0.1', () => {
  process.stdout.write(`${server.address().port}\n`);
});
process.stdin.resume();
process.stdin.on('end', () => process.exit(0));
