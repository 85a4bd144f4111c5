import { describe, expect, it } from 'vitest';
import { canCheck, EMPTY_FORM, sshTarget, strategyLabel, type SshForm } from './target';

const form = (patch: Partial<SshForm>): SshForm => ({
  ...EMPTY_FORM,
  host: 'srv.example.test',
  username: 'ubuntu',
  password: 'pw',
  ...patch,
});

describe('SSH target', () => {
  it.each<[string, Partial<SshForm>, Record<string, unknown>]>([
    ['an empty port', { port: '' }, { port: 22 }],
    ['the port text abc', { port: 'abc' }, { port: 22 }],
    ['port 0', { port: '0' }, { port: 22 }],
    ['port 2222 with a leading space', { port: ' 2222' }, { port: 2222 }],
    [
      'host and user with spaces',
      { host: '  10.0.0.5 ', username: ' admin ' },
      { host: '10.0.0.5', username: 'admin' },
    ],
    ['a jump host', { jump: ' ops@bastion:2200 ' }, { jump: 'ops@bastion:2200' }],
    ['a password kept exactly as typed', { password: ' p w ' }, { password: ' p w ' }],
  ])('%s', (_what, patch, expected) => {
    expect(sshTarget(form(patch))).toMatchObject(expected);
  });

  it.each<[string, Partial<SshForm>, Record<string, unknown>]>([
    [
      'password: only the password, no jump for a blank jump field',
      { method: 'password', jump: '   ', privateKey: 'KEY', passphrase: 'pp' },
      { host: 'srv.example.test', port: 22, username: 'ubuntu', password: 'pw' },
    ],
    [
      'key with a passphrase',
      { method: 'key', privateKey: 'KEY\n', passphrase: 'pp' },
      {
        host: 'srv.example.test',
        port: 22,
        username: 'ubuntu',
        private_key: 'KEY\n',
        passphrase: 'pp',
      },
    ],
    [
      'key with an empty passphrase sends none',
      { method: 'key', privateKey: 'KEY', passphrase: '' },
      { host: 'srv.example.test', port: 22, username: 'ubuntu', private_key: 'KEY' },
    ],
    [
      'agent: no secret at all, even with some typed',
      { method: 'agent', privateKey: 'KEY', passphrase: 'pp' },
      { host: 'srv.example.test', port: 22, username: 'ubuntu', use_agent: true },
    ],
  ])('exactly one sign-in group — %s', (_what, patch, expected) => {
    expect(sshTarget(form(patch))).toEqual(expected);
  });
});

describe('"Check server" is possible', () => {
  it.each<[string, Partial<SshForm>, boolean, boolean]>([
    ['with host, user and password', {}, false, true],
    ['not while busy', {}, true, false],
    ['not without a host', { host: ' ' }, false, false],
    ['not without a user', { username: '' }, false, false],
    ['not with an emptied password', { password: '' }, false, false],
    ['with the agent and no secret', { method: 'agent', password: '' }, false, true],
    ['not with a blank private key', { method: 'key', privateKey: ' \n' }, false, false],
    ['with a private key', { method: 'key', privateKey: 'KEY', password: '' }, false, true],
  ])('%s', (_what, patch, busy, expected) => {
    expect(canCheck(form(patch), busy)).toBe(expected);
  });
});

describe('strategy labels', () => {
  it.each([
    ['docker', 'Docker'],
    ['podman', 'Podman'],
    ['native', 'a native service'],
    ['k3s', 'k3s'],
    ['constructor', 'constructor'],
  ])('%s reads %s', (key, label) => {
    expect(strategyLabel(key)).toBe(label);
  });
});
