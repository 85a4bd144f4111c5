import { render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import { testProject } from '../../frame/testing';
import type { InstallerApi } from './installer';
import type { DoctorRead, InstallEvent, Inspection } from './schema';
import { SshInstaller } from './SshInstaller';

const KEY = { key_type: 'ssh-ed25519', fingerprint: 'SHA256:k3y' };
const PLAN: Inspection = {
  facts: { os: 'Ubuntu 24.04', arch: 'x86_64', mem_mb: 3933, disk_mb: 38422, docker: 'Docker 27' },
  plan: {
    strategy: 'docker',
    options: ['docker', 'podman', 'native'],
    warnings: ['Only 1 GB of swap.'],
  },
};

/** A local core whose install plays `events`, then waits for `release` (or an abort). */
function api(
  events: InstallEvent[],
  read: () => Promise<DoctorRead> = () => new Promise(() => undefined),
) {
  let release: () => void = () => undefined;
  const fake: InstallerApi = {
    hostKey: vi.fn(async () => KEY),
    inspect: vi.fn(async () => PLAN),
    install: vi.fn(async (_b, onEvent, signal) => {
      for (const e of events) onEvent(e);
      await new Promise<void>((resolve, reject) => {
        release = resolve;
        signal.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError')));
      });
    }),
    doctor: vi.fn(read),
  };
  return { fake, release: () => release() };
}

async function toInspection(fake: InstallerApi) {
  const user = userEvent.setup();
  const view = render(<SshInstaller project={testProject} onNode={vi.fn()} api={fake} />);
  const check = screen.getByRole('button', { name: 'Check server' });
  expect(check).toBeDisabled();
  await user.type(screen.getByLabelText('Host or IP'), 'srv.acme.test');
  await user.type(screen.getByLabelText('Username'), 'ubuntu');
  expect(check).toBeDisabled();
  await user.type(screen.getByLabelText('Password', { selector: 'input[type=password]' }), 'pw');
  await user.click(check);
  expect((await screen.findByText('SHA256:k3y')).tagName).toBe('CODE');
  expect(screen.getByText('ssh-keygen -lf /etc/ssh/ssh_host_ed25519_key.pub').tagName).toBe('CODE');
  expect(fake.inspect).not.toHaveBeenCalled();
  const inspect = screen.getByRole('button', { name: 'Sign in and inspect' });
  expect(inspect).toBeDisabled();
  await user.click(screen.getByRole('checkbox', { name: "This is my server's key" }));
  await user.click(inspect);
  await screen.findByText(
    'Ubuntu 24.04 · x86_64 · 3933 MB RAM · 38422 MB free · docker: Docker 27',
  );
  return { user, ...view };
}

// Typing into jsdom is slow; each case walks the form from the start.
describe('SSH installer view', { timeout: 20_000 }, () => {
  it('offers the plan with the recommended strategy and its warnings', async () => {
    const { fake } = api([]);
    await toInspection(fake);
    const group = screen.getByRole('group', { name: 'Run Tovra with' });
    expect(
      within(group)
        .getAllByRole('radio')
        .map((r) => r.parentElement!.textContent),
    ).toEqual(['Docker (recommended)', 'Podman', 'a native service']);
    expect(screen.getByRole('radio', { name: 'Docker (recommended)' })).toBeChecked();
    expect(screen.getByText('Only 1 GB of swap.')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Install Tovra on srv.acme.test' })).toBeEnabled();
  });

  it('offers "Cancel and undo" once a step has arrived; a cancel shows no error, forgets the password and says it was undone', async () => {
    const { fake } = api([
      { done: false, step: 'Sign in', status: 'running', detail: 'ubuntu@srv' },
    ]);
    const { user } = await toInspection(fake);
    await user.click(screen.getByRole('button', { name: 'Install Tovra on srv.acme.test' }));
    await user.click(await screen.findByRole('button', { name: 'Cancel and undo' }));
    await waitFor(() =>
      expect(screen.queryByRole('button', { name: 'Cancel and undo' })).toBeNull(),
    );
    expect(screen.queryByRole('alert')).toBeNull();
    expect(screen.getByText('Sign in')).toBeInTheDocument();
    expect(screen.getByRole('status')).toHaveTextContent('The install was cancelled and undone.');
    expect(screen.getByLabelText('Password', { selector: 'input[type=password]' })).toHaveValue('');
    expect(screen.getByRole('button', { name: 'Check server' })).toBeDisabled();
  });

  it('a new host after confirming takes the key away until the new server is checked', async () => {
    const { fake } = api([]);
    const { user } = await toInspection(fake);
    await user.type(screen.getByLabelText('Host or IP'), '2');
    expect(screen.queryByText('SHA256:k3y')).toBeNull();
    expect(screen.queryByRole('checkbox', { name: "This is my server's key" })).toBeNull();
    expect(screen.queryByRole('button', { name: /^Install Tovra on/ })).toBeNull();
    await user.click(screen.getByRole('button', { name: 'Check server' }));
    expect(
      await screen.findByRole('checkbox', { name: "This is my server's key" }),
    ).not.toBeChecked();
    expect(vi.mocked(fake.hostKey).mock.calls.at(-1)![0]).toMatchObject({ host: 'srv.acme.test2' });
  });

  it('aborts a running install when it goes away', async () => {
    const { fake } = api([{ done: false, step: 'Sign in', status: 'running', detail: '' }]);
    const { user, unmount } = await toInspection(fake);
    await user.click(screen.getByRole('button', { name: 'Install Tovra on srv.acme.test' }));
    await screen.findByRole('button', { name: 'Cancel and undo' });
    const signal = vi.mocked(fake.install).mock.calls[0]![2];
    expect(signal.aborted).toBe(false);
    unmount();
    expect(signal.aborted).toBe(true);
  });

  it('reads a failure without its step, with every remedy the read gives, and empties the password', async () => {
    let answer: (r: DoctorRead) => void = () => undefined;
    const { fake, release } = api(
      [{ done: true, error: 'The server hung up.', output: 'raw output', warnings: [] }],
      () => new Promise((r) => (answer = r)),
    );
    const { user } = await toInspection(fake);
    await user.click(screen.getByRole('button', { name: 'Install Tovra on srv.acme.test' }));
    const banner = await screen.findByRole('alert');
    expect(banner).toHaveTextContent('The install failed. The server hung up.');
    expect(within(banner).getByText('Tovra is reading the output…')).toBeInTheDocument();
    expect(screen.getByLabelText('Password', { selector: 'input[type=password]' })).toHaveValue('');
    expect(screen.getByRole('button', { name: 'Check server' })).toBeDisabled();

    answer({
      state: 'ready',
      cause: 'The registry was out of reach.',
      quotes: ['dial tcp: i/o timeout'],
      remedy: { kind: 'retry', strategy: 'podman', text: 'ignored' },
      output: 'cleaned output',
    });
    await within(banner).findByText("Tovra's read:");
    expect(within(banner).queryByText(/reading the output/)).toBeNull();
    expect(within(banner).getByText('dial tcp: i/o timeout')).toBeInTheDocument();
    expect(within(banner).getByText('cleaned output')).toBeInTheDocument();
    expect(within(banner).queryByText(/Run this on the server/)).toBeNull();
    // Busy until the stream ends.
    expect(within(banner).getByRole('button', { name: 'Try again' })).toBeDisabled();
    release();
    const retry = within(banner).getByRole('button', { name: 'Retry with Podman' });
    await waitFor(() => expect(retry).toBeEnabled());
    await user.click(retry);
    expect(fake.install).toHaveBeenLastCalledWith(
      expect.objectContaining({ strategy: 'podman', password: '' }),
      expect.any(Function),
      expect.any(AbortSignal),
    );
  });

  it.each<[string, DoctorRead | Error, RegExp]>([
    [
      'an operator step',
      {
        state: 'ready',
        cause: 'Port taken.',
        quotes: [],
        remedy: { kind: 'operator_step', text: 'sudo ss -ltnp' },
      },
      /Run this on the server, then try again: sudo ss -ltnp/,
    ],
    [
      'an abstained read',
      { state: 'abstained', reason: 'Nothing Tovra can stand behind.' },
      /Nothing Tovra can stand behind\./,
    ],
    ['a failed doctor request', new Error('HTTP 502'), /Tovra could not read the output: HTTP 502/],
  ])('a failed step with %s', async (_what, read, text) => {
    const { fake } = api(
      [
        {
          done: true,
          error: 'exit 1',
          failed_step: 'Start the Tovra core',
          output: 'x',
          warnings: [],
        },
      ],
      () => (read instanceof Error ? Promise.reject(read) : Promise.resolve(read)),
    );
    const { user } = await toInspection(fake);
    await user.click(screen.getByRole('button', { name: 'Install Tovra on srv.acme.test' }));
    const banner = await screen.findByRole('alert');
    expect(banner).toHaveTextContent(/^Start the Tovra core failed\. exit 1/);
    await waitFor(() => expect(banner).toHaveTextContent(text));
    expect(within(banner).queryByText(/reading the output/)).toBeNull();
  });
});
