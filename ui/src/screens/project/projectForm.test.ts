import { describe, expect, it } from 'vitest';
import type { Project } from '../../core/types';
import {
  canRemove,
  canSave,
  fieldsOf,
  isChanged,
  nextSelection,
  saveBody,
  type ProjectFields,
} from './projectForm';

const project: Project = {
  id: 'acme-storefront',
  name: 'Acme storefront',
  domains: ['shop.acme.test', 'api.acme.test'],
  repos: ['acme/storefront'],
  namespaces: ['shop', 'payments'],
  watcher: { kind: 'local', node_id: null },
};

const edit = (patch: Partial<ProjectFields>): ProjectFields => ({ ...fieldsOf(project), ...patch });

describe('the changed-form rule', () => {
  it.each<[string, Partial<ProjectFields>, boolean]>([
    ['untouched', {}, false],
    [
      'same lists as new arrays',
      { domains: [...project.domains], repos: [...project.repos] },
      false,
    ],
    ['name changed', { name: 'Acme shop' }, true],
    ['name only gains a trailing space', { name: 'Acme storefront ' }, true],
    ['a domain added', { domains: [...project.domains, 'x.test'] }, true],
    ['a repository removed', { repos: [] }, true],
    ['namespaces reordered', { namespaces: ['payments', 'shop'] }, true],
    [
      'a domain removed and re-added (moves to the end)',
      { domains: ['api.acme.test', 'shop.acme.test'] },
      true,
    ],
  ])('%s → changed %s', (_what, patch, changed) => {
    expect(isChanged(edit(patch), project)).toBe(changed);
  });

  it.each<[string, Partial<ProjectFields>, boolean, boolean]>([
    ['unchanged', {}, false, false],
    ['changed', { name: 'New' }, false, true],
    ['changed but busy', { name: 'New' }, true, false],
    ['blank name with a changed list', { name: '   ', repos: ['a/b'] }, false, false],
    ['empty name', { name: '' }, false, false],
  ])('"Save changes" when %s: %s', (_what, patch, busy, enabled) => {
    expect(canSave(edit(patch), project, busy)).toBe(enabled);
  });

  it('saves the name as typed, not trimmed', () => {
    expect(saveBody(edit({ name: '  Acme  ' })).project.name).toBe('  Acme  ');
  });
});

describe('removal', () => {
  it.each([
    ['acme-storefront', false, true],
    ['Acme-Storefront', false, false],
    ['acme-storefront ', false, false],
    ['acme-store', false, false],
    ['acme-storefront', true, false],
  ])('typed %j, busy %s → enabled %s', (typed, busy, enabled) => {
    expect(canRemove(typed, project, busy)).toBe(enabled);
  });

  it('selects the first other project, or none when it was the only one', () => {
    const other = { ...project, id: 'beta', name: 'Beta' };
    expect(nextSelection([project, other], 'acme-storefront')).toBe('beta');
    expect(nextSelection([other, project], 'acme-storefront')).toBe('beta');
    expect(nextSelection([project], 'acme-storefront')).toBeUndefined();
  });
});
