/**
 * The layering rules, checked on the source as a lint would: every core request and socket goes
 * through `src/core/`, and nothing reaches up a layer (core and domain below the frame, the frame
 * below the screens).
 */
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';

const SRC = path.dirname(fileURLToPath(import.meta.url));

/** Test files and test helpers may fake the network and mount anything. */
function isTestSource(rel: string): boolean {
  return (
    /\.test\.tsx?$/.test(rel) ||
    rel.startsWith('testing/') ||
    rel === 'test-setup.ts' ||
    /(^|\/)(testing|testkit)\.tsx?$/.test(rel)
  );
}

function sources(): Array<{ rel: string; text: string }> {
  const out: Array<{ rel: string; text: string }> = [];
  const walk = (dir: string) => {
    for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
      const full = path.join(dir, entry.name);
      if (entry.isDirectory()) walk(full);
      else if (/\.tsx?$/.test(entry.name)) {
        const rel = path.relative(SRC, full).split(path.sep).join('/');
        if (!isTestSource(rel)) out.push({ rel, text: fs.readFileSync(full, 'utf8') });
      }
    }
  };
  walk(SRC);
  return out;
}

/** The code without its comments, so a comment naming `fetch(` is no finding. */
function code(text: string): string {
  return text.replace(/\/\*[\s\S]*?\*\//g, ' ').replace(/(^|[^:'"`\\])\/\/.*$/gm, '$1');
}

/** Network calls that would bypass the core client (a method named `fetch` is not one). */
const NETWORK =
  /(?:^|[^\w$.]|\b(?:window|globalThis|self)\.)(fetch\s*\(|new\s+(?:WebSocket|XMLHttpRequest|EventSource)\s*\()/g;

/** A method of that name declared or defined on its own line: `fetch(id: string): Promise<…>`. */
const METHOD = /^\s*(?:async\s+)?fetch\s*\([^()]*\)\s*[:{]/gm;

export function networkCalls(text: string): string[] {
  const calls = code(text).replace(METHOD, '');
  return [...calls.matchAll(NETWORK)].map((m) => m[1]!.replace(/\s+/g, ' '));
}

/**
 * Every module a file imports or re-exports, statically or by `import()`, as a path under src.
 * The frame's screen table finds the screens with `import.meta.glob`: that is the one place the
 * frame mounts screens by folder name, and it imports nothing from them by name.
 */
export function importsOf(rel: string, text: string): string[] {
  const specs = [
    ...code(text).matchAll(/(?:\bfrom\s*|\bimport\s*\(\s*|^\s*import\s+)(['"])([^'"]+)\1/gm),
  ].map((m) => m[2]!);
  return specs
    .filter((s) => s.startsWith('.'))
    .map((s) => path.posix.normalize(path.posix.join(path.posix.dirname(rel), s)));
}

const within = (dir: string) => (p: string) => p === dir || p.startsWith(`${dir}/`);

describe('the scanner itself', () => {
  it.each([
    ['const r = await fetch(url)', ['fetch(']],
    ['return window.fetch (url, init)', ['fetch (']],
    ['const ws = new WebSocket(address);', ['new WebSocket(']],
    ['x = new  XMLHttpRequest()', ['new XMLHttpRequest(']],
    ['const c = await core.fetch(id);', []],
    ['interface Requests {\n  fetch(id: string): Promise<C>;\n}', []],
    ['const r = {\n  async fetch(id) {\n    return id;\n  },\n};', []],
    ['  fetch(url).then(done);', ['fetch(']],
    ['// then fetch(url) again', []],
    ['/* new WebSocket(x) */ const a = 1;', []],
    ["const s = 'http://x'; fetch(s)", ['fetch(']],
  ])('%j finds %j', (text, found) => {
    expect(networkCalls(text)).toEqual(found);
  });

  it.each([
    ["import { x } from '../../screens/a/b';", ['screens/a/b']],
    ["export { y } from '../../screens/c';", ['screens/c']],
    ["const m = await import('../../screens/d/index');", ['screens/d/index']],
    ["import '../../screens/e/style.css';", ['screens/e/style.css']],
    ["import type { T } from '../../core/types';", ['core/types']],
    ["import { fitNote } from './fit';", ['frame/notify/fit']],
    ["import { lazy } from 'react';", []],
    ["// import { x } from '../../screens/a';", []],
  ])('%j imports %j', (text, found) => {
    expect(importsOf('frame/notify/File.tsx', text)).toEqual(found);
  });
});

describe('layering of ui/src', () => {
  const all = sources();

  it('finds the source to check', () => {
    expect(all.some((f) => f.rel === 'core/request.ts')).toBe(true);
    expect(all.some((f) => f.rel.startsWith('frame/'))).toBe(true);
  });

  it('sends core requests and opens sockets only in src/core/', () => {
    const outside = all
      .filter((f) => !within('core')(f.rel))
      .flatMap((f) => networkCalls(f.text).map((call) => `${f.rel}: ${call}`));
    expect(outside).toEqual([]);
  });

  it.each([
    ['frame', ['screens']],
    ['core', ['frame', 'screens', 'startup', 'domain']],
    ['domain', ['frame', 'screens', 'startup']],
  ])('nothing in src/%s/ imports from %j', (layer, above) => {
    const reaching = all
      .filter((f) => within(layer)(f.rel))
      .flatMap((f) =>
        importsOf(f.rel, f.text)
          .filter((to) => above.some((dir) => within(dir)(to)))
          .map((to) => `${f.rel} -> ${to}`),
      );
    expect(reaching).toEqual([]);
  });
});
