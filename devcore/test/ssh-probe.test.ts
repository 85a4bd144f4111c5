import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import {
  hostKeyOf,
  InstalledKeys,
  probe,
  simulatedServers,
  type ServerAddress,
  type SimulatedServers,
  type Target,
} from '../src/remote/ssh-server.js';

/** The simulated servers, with a record of what each was sent. */
function recording() {
  const seen: Array<{ op: 'hostKey' | 'signIn'; address: ServerAddress; login?: unknown }> = [];
  const servers: SimulatedServers = {
    hostKey(address) {
      seen.push({ op: 'hostKey', address: { ...address } });
      return simulatedServers.hostKey(address);
    },
    signIn(address, login) {
      seen.push({
        op: 'signIn',
        address: { ...address },
        login: { username: login.username, method: login.method },
      });
      simulatedServers.signIn(address, login);
    },
  };
  return { servers, seen };
}

const noPause = async () => undefined;
const target = (over: Partial<Target> = {}): Target => ({
  host: 'srv.example.test',
  port: 2222,
  username: 'ubuntu',
  method: 'password',
  ...over,
});

describe('ssh probe', () => {
  const unconfirmed: Array<[string, Target, boolean]> = [
    ['a password', target(), false],
    ['an empty password with no key of ours on the server', target(), true],
    ['a login the server refuses', target({ username: 'denied' }), false],
    [
      'a private key through a jump host',
      target({ method: 'key', jump: 'ops@bastion.test:22' }),
      false,
    ],
  ];
  for (const [what, t, emptyPassword] of unconfirmed) {
    it(`before the key is confirmed reads only the host key, with ${what}`, async () => {
      const { servers, seen } = recording();
      const answer = await probe(servers, new InstalledKeys(), { t, emptyPassword }, noPause);
      assert.deepEqual(answer, hostKeyOf(t.host, t.port));
      const address: ServerAddress = t.jump
        ? { host: t.host, port: t.port, jump: t.jump }
        : { host: t.host, port: t.port };
      // Nothing of the login reaches the server: not the user, not the method, no sign-in.
      assert.deepEqual(seen, [{ op: 'hostKey', address }]);
    });
  }

  it('signs in only with the confirmed fingerprint, and never with a wrong one', async () => {
    const t = target();
    const fingerprint = hostKeyOf(t.host, t.port).fingerprint;

    const wrong = recording();
    await assert.rejects(
      probe(
        wrong.servers,
        new InstalledKeys(),
        { t, emptyPassword: false, fingerprint: 'SHA256:other' },
        noPause,
      ),
      /does not match/,
    );
    assert.deepEqual(
      wrong.seen.map((s) => s.op),
      ['hostKey'],
    );

    const right = recording();
    const answer = await probe(
      right.servers,
      new InstalledKeys(),
      { t, emptyPassword: false, fingerprint },
      noPause,
    );
    assert.equal((answer.plan as { strategy: string }).strategy, 'docker');
    assert.deepEqual(
      right.seen.map((s) => s.op),
      ['hostKey', 'signIn'],
    );
    assert.deepEqual(right.seen[1]!.login, { username: 'ubuntu', method: 'password' });
  });

  it('an empty password is judged only once the key is confirmed', async () => {
    const t = target();
    const fingerprint = hostKeyOf(t.host, t.port).fingerprint;
    const { servers, seen } = recording();
    await assert.rejects(
      probe(servers, new InstalledKeys(), { t, emptyPassword: true, fingerprint }, noPause),
      (err: unknown) => {
        assert.match(JSON.stringify(err), /Must not be empty/);
        return true;
      },
    );
    assert.deepEqual(
      seen.map((s) => s.op),
      ['hostKey'],
    );
  });
});
