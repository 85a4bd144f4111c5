import { describe, expect, it } from 'vitest';
import type { ConnectorRecord } from '../connectors/catalog/types';
import { connectedNames, infraButton, infraGroups, infraNote, wantsNamespaces } from './infra';

const rec = (id: string, category: string, status = 'unconfigured'): ConnectorRecord => ({
  id,
  name: id.toUpperCase(),
  category,
  status,
  description: '',
  auth_fields: [],
  read_capabilities: [],
  write_capabilities: [],
  supports_watch: true,
});

const records = [
  rec('github', 'cicd', 'connected'),
  rec('sentry', 'monitoring', 'connected'),
  rec('snyk', 'security'),
  rec('terraform', 'iac'),
  rec('gitleaks', 'cicd'),
  rec('vercel', 'cicd'),
  rec('kubernetes', 'infrastructure'),
  rec('aws', 'infrastructure', 'ok'),
  rec('odd', 'elsewhere', 'connected'),
];

describe('the infrastructure step', () => {
  it('groups the three categories in order, without code hosts, scanners and unknown categories', () => {
    const groups = infraGroups(records);
    expect(groups.map((g) => [g.label, g.records.map((r) => r.id)])).toEqual([
      ['Infrastructure', ['kubernetes', 'aws']],
      ['Monitoring', ['sentry']],
      ['Code & CI', ['vercel']],
    ]);
    const names = connectedNames(groups);
    expect(names).toEqual(['AWS', 'SENTRY']);
    expect(infraNote(names)).toBe('AWS, SENTRY');
    expect(infraButton(names.length)).toBe('Continue with 2 connected');
  });

  it('says so when nothing is connected', () => {
    expect(infraNote([])).toBe('Nothing connected');
    expect(infraButton(0)).toBe('Continue');
  });

  it('asks for namespaces while Kubernetes is open or connected', () => {
    expect(wantsNamespaces(records, new Set())).toBe(false);
    expect(wantsNamespaces(records, new Set(['kubernetes']))).toBe(true);
    expect(wantsNamespaces([rec('kubernetes', 'infrastructure', 'connected')], new Set())).toBe(
      true,
    );
  });
});
