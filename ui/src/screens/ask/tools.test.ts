import { describe, expect, it } from 'vitest';
import { citationRoute, toolLabel, usedReads } from './tools';

describe('tool labels and citation links', () => {
  it.each([
    ['tovra_services', {}, 'Reading service telemetry', 'overview/services'],
    ['tovra_metric_series', { entity: 'api' }, 'Reading a metric history', 'overview/services'],
    ['tovra_incidents', {}, 'Checking incidents', 'incidents'],
    ['tovra_incident', { incident_id: 'INC-7' }, 'Opening an incident', 'incidents/INC-7'],
    ['tovra_incident', {}, 'Opening an incident', 'overview/services'],
    ['tovra_incident', { incident_id: 7 }, 'Opening an incident', 'overview/services'],
    [
      'tovra_incident',
      { incident_id: '../settings/x' },
      'Opening an incident',
      'incidents/..%2Fsettings%2Fx',
    ],
    ['tovra_topology', {}, 'Reading the system map', 'topology'],
    ['tovra_codemap', {}, 'Reading the code map', 'overview/code'],
    ['tovra_recent_events', {}, 'Reading recent events', 'overview/activity'],
    ['tovra_watches', {}, 'Checking the watchers', 'watchers'],
    ['tovra_new_thing', {}, 'tovra_new_thing', 'overview/services'],
    ['constructor', {}, 'constructor', 'overview/services'],
    ['toString', {}, 'toString', 'overview/services'],
  ])('%s %j: "%s", links to %s', (tool, args, label, route) => {
    expect(toolLabel(tool)).toBe(label);
    expect(citationRoute(tool, args)).toBe(route);
  });

  it('reads an inherited incident_id as absent', () => {
    const args = Object.create({ incident_id: 'INC-1' }) as Record<string, unknown>;
    expect(citationRoute('tovra_incident', args)).toBe('overview/services');
  });

  it.each([
    [
      ['tovra_incidents', 'tovra_incidents', 'tovra_topology'],
      'Used 2 reads',
      ['tovra_incidents', 'tovra_topology'],
    ],
    [['tovra_watches'], 'Used 1 read', ['tovra_watches']],
    [['tovra_watches', 'tovra_watches'], 'Used 1 read', ['tovra_watches']],
    [[], 'Used 0 reads', []],
  ])('tools used %j: %s', (used, text, tools) => {
    expect(usedReads(used)).toEqual({ text, tools });
  });
});
