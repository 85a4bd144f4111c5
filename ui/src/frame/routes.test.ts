import { describe, expect, it } from 'vitest';
import { parseRoute } from './routes';
import { routeEntry } from './routeTable';

describe('parseRoute', () => {
  it.each([
    ['', []],
    ['#', []],
    ['#/', []],
    ['#/incidents', ['incidents']],
    ['#/incidents/', ['incidents']],
    ['#//incidents', ['incidents']],
    ['#/overview/code', ['overview', 'code']],
    ['#/chat/service/api%2Fgateway', ['chat', 'service', 'api%2Fgateway']],
    ['#incidents/i-1', ['incidents', 'i-1']],
  ])('%j → %j', (hash, parts) => {
    expect(parseRoute(hash)).toEqual(parts);
  });
});

describe('routeEntry', () => {
  it.each([
    [[], '', 'dashboard', []],
    [['overview', 'code'], 'overview', 'dashboard', ['code']],
    [['nowhere', 'x'], '', 'dashboard', []],
    [['incidents', 'i-1'], 'incidents', 'incidents', ['i-1']],
    [['topology'], 'topology', 'system-map', []],
    [['chat', 'session', 'c1'], 'chat', 'ask', ['session', 'c1']],
    [['settings', 'about'], 'settings', 'settings', ['about']],
  ])('%j marks %j and shows %s', (parts, key, folder, rest) => {
    const r = routeEntry(parts);
    expect(r.key).toBe(key);
    expect(r.entry.folder).toBe(folder);
    expect(r.rest).toEqual(rest);
  });
});
