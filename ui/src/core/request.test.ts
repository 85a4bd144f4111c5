import * as v from 'valibot';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { forgetConnection, localConnection } from './connection';
import { CoreError } from './errors';
import { remoteCores } from './remoteCache';
import { coreRaw, coreRequest, errorMessageOf, NOT_JSON_MESSAGE } from './request';
import { optList, optText } from './schema';
import { resolveScope, withProject } from './scope';
import type { CoreConnection, Project } from './types';

const anyAnswer = v.unknown();

const core: CoreConnection = { url: 'http://127.0.0.1:7001', token: 'tok', reviewToken: 'rev' };

function answer(status: number, body: string, headers: Record<string, string> = {}) {
  return vi.fn(async () => new Response(status === 204 ? null : body, { status, headers }));
}

function project(id: string, watcher?: Project['watcher']): Project {
  return { id, name: id.toUpperCase(), domains: [], repos: [], namespaces: [], watcher };
}

beforeEach(() => {
  forgetConnection();
  remoteCores.clear();
  sessionStorage.clear();
  delete window.__TOVRA__;
  window.history.replaceState(null, '', '/');
});

afterEach(() => {
  vi.unstubAllGlobals();
});

describe('withProject', () => {
  it.each([
    ['/api/incidents', 'acme', '/api/incidents?project_id=acme'],
    ['/api/audit?limit=500', 'acme', '/api/audit?limit=500&project_id=acme'],
    ['/api/x', 'a b/c&d', '/api/x?project_id=a%20b%2Fc%26d'],
    ['/api/x', 'default', '/api/x?project_id=default'],
  ])('%s with %s', (path, param, expected) => {
    expect(withProject(path, param)).toBe(expected);
  });
});

describe('coreRequest answers', () => {
  const html = `<!doctype html><html><head><title>Bad gateway</title></head><body>${'x'.repeat(400)}</body></html>`;
  it.each([
    { name: '204 with no body is null', status: 204, body: '', result: null },
    { name: 'JSON body', status: 200, body: '{"a":1}', result: { a: 1 } },
    {
      name: 'non-JSON success is a bad answer, not a message',
      status: 200,
      body: 'plain',
      error: ['Unexpected answer from the core: the answer is not JSON', 200, 'BAD_ANSWER'],
    },
    {
      name: '`message` wins',
      status: 400,
      body: '{"message":"Bad name","detail":"x","code":"BAD"}',
      error: ['Bad name', 400, 'BAD'],
    },
    {
      name: '`detail` string',
      status: 404,
      body: '{"detail":"Not found"}',
      error: ['Not found', 404, ''],
    },
    {
      name: '`detail` validation list',
      status: 422,
      body: JSON.stringify({
        detail: [
          { loc: ['body', 'project', 'name'], msg: 'field required' },
          { loc: ['body'], msg: 'bad body' },
        ],
      }),
      error: ['project.name: field required; bad body', 422, ''],
    },
    {
      name: 'HTML error page cut at 200 characters',
      status: 500,
      body: html,
      error: [html.slice(0, 200), 500, ''],
    },
    { name: 'empty 502', status: 502, body: '', error: ['HTTP 502', 502, ''] },
    {
      name: 'error body without a message',
      status: 409,
      body: '{"code":"TAKEN"}',
      error: ['HTTP 409', 409, 'TAKEN'],
    },
  ])('$name', async ({ status, body, result, error }) => {
    vi.stubGlobal('fetch', answer(status, body));
    const p = coreRequest('/api/x', anyAnswer, { core });
    if (error) {
      const err = await p.catch((e: unknown) => e);
      expect(err).toBeInstanceOf(CoreError);
      expect(err).toMatchObject({ message: error[0], status: error[1], code: error[2] });
    } else {
      await expect(p).resolves.toEqual(result);
    }
  });
});

describe('coreRequest sending', () => {
  it('sends the bearer token, JSON body and review headers', async () => {
    const fetchMock = answer(200, '{}');
    vi.stubGlobal('fetch', fetchMock);
    await coreRequest('/api/incidents/i1/plan', anyAnswer, {
      core,
      method: 'POST',
      body: { a: 1 },
      review: true,
    });
    const [url, init] = fetchMock.mock.calls[0] as unknown as [string, RequestInit];
    expect(url).toBe('http://127.0.0.1:7001/api/incidents/i1/plan');
    expect(init.method).toBe('POST');
    expect(init.body).toBe('{"a":1}');
    expect(init.headers).toEqual({
      Authorization: 'Bearer tok',
      'Content-Type': 'application/json',
      'X-Tovra-Review-Request': '1',
      'X-Tovra-Review-Token': 'rev',
    });
  });

  it('sends no body and no content type for a plain GET', async () => {
    const fetchMock = answer(200, '{}');
    vi.stubGlobal('fetch', fetchMock);
    await coreRequest('/api/health', anyAnswer, { core });
    const init = (fetchMock.mock.calls[0] as unknown as [string, RequestInit])[1];
    expect(init.method).toBe('GET');
    expect(init.body).toBeUndefined();
    expect(init.headers).toEqual({ Authorization: 'Bearer tok' });
  });

  it.each([
    ['empty review token', ''],
    ['no review token', undefined],
  ])('a review request with %s sends nothing', async (_name, reviewToken) => {
    const fetchMock = answer(200, '{}');
    vi.stubGlobal('fetch', fetchMock);
    const err = await coreRequest('/api/cloud/connection', anyAnswer, {
      core: { url: '', token: 't', reviewToken },
      method: 'DELETE',
      review: true,
    }).catch((e: unknown) => e);
    expect(err).toMatchObject({
      message: 'This core has no review token; approvals are unavailable here.',
      status: 403,
      code: '',
    });
    expect(fetchMock).not.toHaveBeenCalled();
  });

  it('an unreachable core fails with UNREACHABLE and empties the node cache', async () => {
    remoteCores.set('n1', Promise.resolve(core));
    vi.stubGlobal(
      'fetch',
      vi.fn(async () => Promise.reject(new TypeError('Failed to fetch'))),
    );
    const err = await coreRequest('/api/x', anyAnswer, { core }).catch((e: unknown) => e);
    expect(err).toMatchObject({
      message: 'The Tovra core is not reachable.',
      status: 0,
      code: 'UNREACHABLE',
    });
    expect(remoteCores.size).toBe(0);
  });

  it('a caller abort is passed on, not turned into an unreachable core', async () => {
    remoteCores.set('n1', Promise.resolve(core));
    const ctl = new AbortController();
    vi.stubGlobal(
      'fetch',
      vi.fn(async () => {
        ctl.abort();
        throw new DOMException('aborted', 'AbortError');
      }),
    );
    const err = await coreRequest('/api/x', anyAnswer, { core, signal: ctl.signal }).catch(
      (e: unknown) => e,
    );
    expect(err).toBeInstanceOf(DOMException);
    expect(remoteCores.size).toBe(1);
  });
});

describe('answers that are not JSON', () => {
  // Every field optional: `{message: …}` or `{}` would read as an empty list.
  const Lenient = v.object({ watches: optList(v.object({ id: optText })), note: optText });
  const proxyPage = '<!doctype html><html><body>Sign in to continue</body></html>';

  it.each([
    ['an HTML page', 200, proxyPage],
    ['plain text', 201, 'OK'],
    ['JSON cut short', 200, '{"watches":[{"id":"a"}'],
  ])('%s with a %i is a load error even for an all-optional schema', async (_n, status, body) => {
    vi.stubGlobal('fetch', answer(status, body));
    const err = await coreRequest('/api/watches', Lenient, { core }).catch((e: unknown) => e);
    expect(err).toBeInstanceOf(CoreError);
    expect(err).toMatchObject({ message: NOT_JSON_MESSAGE, status, code: 'BAD_ANSWER' });
  });

  it('an empty JSON object still reads as empty: only a body that is not JSON is refused', async () => {
    vi.stubGlobal('fetch', answer(200, '{}'));
    await expect(coreRequest('/api/watches', Lenient, { core })).resolves.toEqual({
      watches: [],
      note: '',
    });
  });
});

describe('coreRaw', () => {
  it.each([
    [200, 'a,b\n1,2\n', true],
    [500, '{"message":"boom"}', false],
    [502, '<html>gateway</html>', false],
  ])('hands back a %i answer as it came', async (status, body, ok) => {
    const fetchMock = answer(status, body);
    vi.stubGlobal('fetch', fetchMock);
    await expect(coreRaw('/api/audit.csv?project_id=a', { core })).resolves.toEqual({
      status,
      ok,
      text: body,
    });
    const [url, init] = fetchMock.mock.calls[0] as unknown as [string, RequestInit];
    expect(url).toBe('http://127.0.0.1:7001/api/audit.csv?project_id=a');
    expect(init.method).toBe('GET');
    expect(init.headers).toEqual({ Authorization: 'Bearer tok' });
  });

  it('passes a transport failure on unchanged, and empties the node cache', async () => {
    remoteCores.set('n1', Promise.resolve(core));
    const refused = new TypeError('Failed to fetch');
    vi.stubGlobal(
      'fetch',
      vi.fn(async () => Promise.reject(refused)),
    );
    await expect(coreRaw('/api/audit.csv', { core })).rejects.toBe(refused);
    expect(remoteCores.size).toBe(0);
  });
});

describe('error message of a body', () => {
  it.each([
    [null, ''],
    [[1, 2], ''],
    [{ detail: [{ loc: ['query'], msg: 'm' }] }, 'm'],
    [{ detail: [{ loc: ['body', 'a'], msg: '' }] }, 'a'],
    [{ detail: 42 }, ''],
  ])('%j → %j', (body, expected) => {
    expect(errorMessageOf(body)).toBe(expected);
  });
});

describe('local connection', () => {
  it('two simultaneous first requests make one shell lookup', async () => {
    let release: (c: CoreConnection) => void = () => undefined;
    const invoke = vi.fn(() => new Promise<CoreConnection>((r) => (release = r)));
    window.__TOVRA__ = { invoke };
    const fetchMock = answer(200, '{}');
    vi.stubGlobal('fetch', fetchMock);
    const a = coreRequest('/api/projects', anyAnswer);
    const b = coreRequest('/api/health', anyAnswer);
    await Promise.resolve();
    release(core);
    await Promise.all([a, b]);
    expect(invoke).toHaveBeenCalledTimes(1);
    expect(invoke).toHaveBeenCalledWith('core_connection', {});
    expect(fetchMock.mock.calls.map((c) => (c as unknown as [string])[0])).toEqual([
      'http://127.0.0.1:7001/api/projects',
      'http://127.0.0.1:7001/api/health',
    ]);
  });

  it("a shell failure is CORE_START_FAILED with the shell's text, and is asked again next time", async () => {
    const invoke = vi
      .fn()
      .mockRejectedValueOnce('The Tovra core binary is missing from this installation.')
      .mockResolvedValueOnce(core);
    window.__TOVRA__ = { invoke };
    const err = await localConnection().catch((e: unknown) => e);
    expect(err).toMatchObject({
      message: 'The Tovra core binary is missing from this installation.',
      status: 0,
      code: 'CORE_START_FAILED',
    });
    await expect(localConnection()).resolves.toEqual(core);
    expect(invoke).toHaveBeenCalledTimes(2);
  });

  it('a browser view takes the tokens from the fragment once and shows "#/"', async () => {
    window.history.replaceState(null, '', '/?x=1#tovra-token=abc&tovra-review=def');
    const before = window.history.length;
    await expect(localConnection()).resolves.toEqual({ url: '', token: 'abc', reviewToken: 'def' });
    expect(window.location.hash).toBe('#/');
    expect(window.location.search).toBe('?x=1');
    expect(window.history.length).toBe(before);
    expect(JSON.parse(sessionStorage.getItem('tovra.tokens')!)).toEqual({
      token: 'abc',
      reviewToken: 'def',
    });
    // A reload finds them in the window's storage.
    forgetConnection();
    await expect(localConnection()).resolves.toEqual({ url: '', token: 'abc', reviewToken: 'def' });
  });

  it.each([
    ['no token in the fragment', '#/overview', null, { url: '', token: '' }],
    ['no review token', '#tovra-token=abc', null, { url: '', token: 'abc' }],
    ['broken storage text', '#/', '{nope', { url: '', token: '' }],
  ])('browser view with %s', async (_n, hash, stored, expected) => {
    if (stored) sessionStorage.setItem('tovra.tokens', stored);
    window.history.replaceState(null, '', `/${hash}`);
    await expect(localConnection()).resolves.toEqual(expected);
  });

  it('a browser view without a token sends "Bearer " and shows the refusal', async () => {
    const fetchMock = answer(401, '{"message":"Missing or wrong API token."}');
    vi.stubGlobal('fetch', fetchMock);
    const err = await coreRequest('/api/projects', anyAnswer).catch((e: unknown) => e);
    expect(err).toMatchObject({ message: 'Missing or wrong API token.', status: 401 });
    const init = (fetchMock.mock.calls[0] as unknown as [string, RequestInit])[1];
    expect(init.headers).toEqual({ Authorization: 'Bearer ' });
  });
});

describe('resolveScope', () => {
  const nodeAnswer = '{"url":"http://127.0.0.1:7002","api_token":"nt","review_token":"nr"}';

  beforeEach(() => {
    sessionStorage.setItem('tovra.tokens', JSON.stringify({ token: 'lt' }));
  });

  it.each([
    ['no project', undefined, 'default'],
    ['no watcher', project('acme'), 'acme'],
    ['local watcher', project('acme', { kind: 'local', node_id: 'n1' }), 'acme'],
    ['remote watcher without node', project('acme', { kind: 'ssh', node_id: null }), 'acme'],
  ])('%s is served by the local core', async (_n, p, param) => {
    const fetchMock = answer(200, '{}');
    vi.stubGlobal('fetch', fetchMock);
    await expect(resolveScope(p)).resolves.toEqual({
      core: { url: '', token: 'lt' },
      projectParam: param,
    });
    expect(fetchMock).not.toHaveBeenCalled();
  });

  it('a node\'s project is served by the node\'s core as "default", looked up once', async () => {
    const fetchMock = answer(200, nodeAnswer);
    vi.stubGlobal('fetch', fetchMock);
    const p = project('acme', { kind: 'ssh', node_id: 'n1' });
    const [a, b] = await Promise.all([resolveScope(p), resolveScope(p)]);
    const expected = {
      core: { url: 'http://127.0.0.1:7002', token: 'nt', reviewToken: 'nr' },
      projectParam: 'default',
    };
    expect(a).toEqual(expected);
    expect(b).toEqual(expected);
    expect(fetchMock).toHaveBeenCalledTimes(1);
    expect((fetchMock.mock.calls[0] as unknown as [string])[0]).toBe('/api/nodes/n1/connection');
  });

  it('a failed node lookup passes on and is asked again next time', async () => {
    vi.stubGlobal('fetch', answer(404, '{"message":"No such node."}'));
    const p = project('acme', { kind: 'self_deployed', node_id: 'n1' });
    await expect(resolveScope(p)).rejects.toMatchObject({ message: 'No such node.' });
    expect(remoteCores.size).toBe(0);
    vi.stubGlobal('fetch', answer(200, nodeAnswer));
    await expect(resolveScope(p)).resolves.toMatchObject({ projectParam: 'default' });
  });

  it("after the node's core is found unreachable, the next resolution asks the local core again", async () => {
    const fetchMock = answer(200, nodeAnswer);
    vi.stubGlobal('fetch', fetchMock);
    const p = project('acme', { kind: 'ssh', node_id: 'n1' });
    const scope = await resolveScope(p);
    vi.stubGlobal(
      'fetch',
      vi.fn(async () => Promise.reject(new TypeError('refused'))),
    );
    await expect(
      coreRequest('/api/incidents', anyAnswer, { core: scope.core }),
    ).rejects.toMatchObject({
      code: 'UNREACHABLE',
    });
    const again = answer(200, nodeAnswer);
    vi.stubGlobal('fetch', again);
    await resolveScope(p);
    expect(again).toHaveBeenCalledTimes(1);
  });
});

describe('answers parsed at the edge', () => {
  const Answer = v.object({
    items: v.array(v.object({ id: v.string(), size: v.optional(v.number(), 0) })),
  });
  it.each([
    ['a missing field', { items: [{ id: 'a' }, {}] }, 'items[1].id is missing'],
    ['a wrong type', { items: [{ id: 7 }] }, 'items[0].id should be text, not a number'],
    ['a list that is not one', { items: 'none' }, 'items should be a list, not text'],
    ['no object at all', null, 'the answer should be an object, not null'],
  ])('%s fails with a message naming the field', async (_n, body, field) => {
    vi.stubGlobal('fetch', answer(200, JSON.stringify(body)));
    const err = await coreRequest('/api/x', Answer, { core }).catch((e: unknown) => e);
    expect(err).toBeInstanceOf(CoreError);
    expect(err).toMatchObject({
      message: `Unexpected answer from the core: ${field}`,
      status: 200,
      code: 'BAD_ANSWER',
    });
  });

  it('fills optional fields with their defaults', async () => {
    vi.stubGlobal('fetch', answer(200, '{"items":[{"id":"a"}],"extra":1}'));
    await expect(coreRequest('/api/x', Answer, { core })).resolves.toEqual({
      items: [{ id: 'a', size: 0 }],
    });
  });
});
