import { act, renderHook } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { navigate, parseRoute, replaceRoute, useRoute } from './routes';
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
    // Names every object inherits are unknown routes, not table entries.
    [['constructor'], '', 'dashboard', []],
    [['__proto__', 'x'], '', 'dashboard', []],
    [['toString'], '', 'dashboard', []],
    [['hasOwnProperty'], '', 'dashboard', []],
    [['valueOf', 'chat'], '', 'dashboard', []],
  ])('%j marks %j and shows %s', (parts, key, folder, rest) => {
    const r = routeEntry(parts);
    expect(r.key).toBe(key);
    expect(r.entry.folder).toBe(folder);
    expect(r.entry.title).toEqual(expect.any(String));
    expect(r.rest).toEqual(rest);
  });

  it('hands out the same parts for the same route, however often it is asked', () => {
    // Screens key effects on their parts: a new array on every frame render re-runs them.
    const first = routeEntry(['chat', 'session', 'c1']).rest;
    routeEntry(['incidents']);
    expect(routeEntry(['chat', 'session', 'c1']).rest).toBe(first);
    expect(routeEntry(['chat', 'session', 'c2']).rest).not.toBe(first);
    expect(routeEntry(['chat', 'session', 'c2']).rest).toEqual(['session', 'c2']);
  });
});

describe('replaceRoute', () => {
  it('changes the route in place: readers follow, history does not grow', () => {
    act(() => navigate('chat'));
    const { result } = renderHook(() => useRoute());
    const entries = window.history.length;
    act(() => replaceRoute('chat/session/c%2F1'));
    expect(result.current).toEqual(['chat', 'session', 'c%2F1']);
    expect(window.location.hash).toBe('#/chat/session/c%2F1');
    expect(window.history.length).toBe(entries);
  });
});
