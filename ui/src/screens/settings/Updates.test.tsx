import { act, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { fakeCore, fakeShell, renderSettings, SETTINGS } from './testkit';
import { UpdateBanner } from './UpdateBanner';
import { deferred } from '../../testing/deferred';

const MIB = 1048576;
const OFFER = {
  current: '3.1.0-rc3',
  version: '3.2.0',
  notes: 'Faster maps.\nFewer restarts.',
  date: '2026-03-02 9:05:00.0 +00:00:00',
};
const NONE = { current: '3.1.0-rc3', version: null, notes: null, date: null };

afterEach(() => {
  vi.useRealTimers();
});

describe('Updates panel', () => {
  const statusOf = (panel: HTMLElement) =>
    within(panel).getByText('Status', { selector: 'dt' }).nextElementSibling;

  it('in a browser view says how a core is updated, and asks no shell', async () => {
    fakeCore((c) => (c.path === '/api/settings' ? { body: SETTINGS } : undefined));
    renderSettings(['updates']);
    const panel = (await screen.findByRole('heading', { name: 'Updates' })).closest('section')!;
    expect(panel).toHaveTextContent(
      "This is the browser view of a Tovra core. Update it the way it was installed: npx @halvik/tovra@latest, a new container image, or the desktop app's own updates.",
    );
    expect(within(panel).queryByRole('button')).toBeNull();
  });

  it('checks when shown and offers the version with its notes', async () => {
    fakeCore((c) => (c.path === '/api/settings' ? { body: SETTINGS } : undefined));
    const check = deferred<unknown>();
    const shell = fakeShell({ update_check: () => check.promise });
    renderSettings(['updates']);
    const panel = (await screen.findByRole('heading', { name: 'Updates' })).closest('section')!;
    expect(statusOf(panel)).toHaveTextContent('Checking…');
    expect(within(panel).getByRole('button', { name: 'Check now' })).toBeDisabled();
    check.resolve(OFFER);
    await waitFor(() => expect(statusOf(panel)).toHaveTextContent('Tovra 3.2.0 is available.'));
    expect(within(panel).getByText('3.2.0', { selector: 'b' })).toBeInTheDocument();
    expect(
      within(panel).getByText('This app', { selector: 'dt' }).nextElementSibling,
    ).toHaveTextContent('3.1.0-rc3');
    const notes = within(panel).getByText('What changed', { selector: 'dt' }).nextElementSibling!;
    expect(notes.textContent).toBe('Faster maps.\nFewer restarts.');
    expect(within(panel).getByRole('button', { name: 'Install and restart' })).toBeEnabled();
    expect(shell.count('update_check')).toBe(1);
  });

  it.each([
    ['no newer version', () => NONE, 'Up to date.', null],
    [
      'a failed check',
      () => {
        throw 'Could not check for updates: the manifest address answered 503';
      },
      'The last check or install did not finish.',
      'Could not check for updates: the manifest address answered 503',
    ],
  ])('after %s: its status, only "Check now"', async (_name, answer, status, alert) => {
    fakeCore((c) => (c.path === '/api/settings' ? { body: SETTINGS } : undefined));
    fakeShell({ update_check: answer });
    renderSettings(['updates']);
    const panel = (await screen.findByRole('heading', { name: 'Updates' })).closest('section')!;
    await waitFor(() => expect(statusOf(panel)).toHaveTextContent(status));
    if (alert) expect(within(panel).getByRole('alert')).toHaveTextContent(alert);
    else expect(within(panel).queryByRole('alert')).toBeNull();
    expect(within(panel).queryByRole('button', { name: 'Install and restart' })).toBeNull();
    expect(within(panel).queryByText('What changed')).toBeNull();
    expect(within(panel).getByRole('button', { name: 'Check now' })).toBeEnabled();
  });

  it('installs with progress; a failed installation offers only "Check now" until a new check', async () => {
    fakeCore((c) => (c.path === '/api/settings' ? { body: SETTINGS } : undefined));
    const install = deferred<unknown>();
    let progress = { downloaded: 0, total: 0 };
    const shell = fakeShell({
      update_check: () => OFFER,
      update_progress: () => progress,
      update_install: () => install.promise,
    });
    renderSettings(['updates']);
    const panel = (await screen.findByRole('heading', { name: 'Updates' })).closest('section')!;
    const installButton = await within(panel).findByRole('button', { name: 'Install and restart' });
    await userEvent.click(installButton);
    expect(statusOf(panel)).toHaveTextContent('Tovra 3.2.0 is available.');
    expect(within(panel).getByText('Downloading the update…')).toBeInTheDocument();
    expect(within(panel).getByRole('button', { name: 'Check now' })).toBeDisabled();
    expect(within(panel).queryByRole('button', { name: 'Install and restart' })).toBeNull();
    progress = { downloaded: 50 * MIB, total: 100 * MIB };
    await within(panel).findByText('Downloading 50 MB of 100 MB (50%)', undefined, {
      timeout: 3000,
    });

    install.reject('The update was not installed: the signature does not match');
    expect(await within(panel).findByRole('alert')).toHaveTextContent(
      'The update was not installed: the signature does not match',
    );
    expect(statusOf(panel)).toHaveTextContent('The last check or install did not finish.');
    expect(within(panel).queryByRole('button', { name: 'Install and restart' })).toBeNull();
    const polls = shell.count('update_progress');
    await new Promise((r) => setTimeout(r, 900));
    expect(shell.count('update_progress')).toBe(polls);

    await userEvent.click(within(panel).getByRole('button', { name: 'Check now' }));
    await within(panel).findByRole('button', { name: 'Install and restart' });
    expect(within(panel).queryByRole('alert')).toBeNull();
  });
});

describe('update banner', () => {
  function start(answer: () => unknown = () => OFFER) {
    vi.useFakeTimers();
    const install = deferred<unknown>();
    let progress = { downloaded: 0, total: 0 };
    const shell = fakeShell({
      update_check: answer,
      update_progress: () => progress,
      update_install: () => install.promise,
    });
    const view = render(<UpdateBanner />);
    return {
      view,
      shell,
      install,
      setProgress: (p: typeof progress) => (progress = p),
      after: (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms)),
    };
  }
  const banner = () => screen.queryByRole('heading', { name: /is available$/ })?.closest('section');

  it('checks once, 8 s after start, and offers the version', async () => {
    const { shell, after } = start();
    await after(7999);
    expect(shell.count('update_check')).toBe(0);
    expect(banner()).toBeFalsy();
    await after(1);
    expect(shell.count('update_check')).toBe(1);
    const card = banner()!;
    expect(card).toHaveTextContent('Tovra 3.2.0 is available');
    expect(card).toHaveTextContent(
      'You have 3.1.0-rc3. The update is signed by Halvik and checked before it installs; your projects and history stay as they are.',
    );
    await after(60_000);
    expect(shell.count('update_check')).toBe(1);
  });

  it.each([
    ['no newer version', () => NONE],
    [
      'a failed check',
      () => {
        throw 'Could not check for updates: offline';
      },
    ],
  ])('stays hidden after %s', async (_name, answer) => {
    const { shell, after } = start(answer);
    await after(8000);
    expect(shell.count('update_check')).toBe(1);
    expect(banner()).toBeFalsy();
  });

  it('"Later" hides it for this run and for this version in later runs, not for another', async () => {
    const first = start();
    await first.after(8000);
    act(() => within(banner()!).getByRole('button', { name: 'Later' }).click());
    expect(banner()).toBeFalsy();
    expect(localStorage.getItem('tovra.update.later')).toBe('3.2.0');
    first.view.unmount();
    first.shell.invoke.mockClear();

    // A later run offering the same version.
    render(<UpdateBanner />);
    await first.after(8000);
    expect(first.shell.count('update_check')).toBe(1);
    expect(banner()).toBeFalsy();
  });

  it('a postponed version does not hide another one', async () => {
    localStorage.setItem('tovra.update.later', '3.1.9');
    const { after } = start();
    await after(8000);
    expect(banner()).toHaveTextContent('Tovra 3.2.0 is available');
  });

  it('installs with progress and, when that fails, offers both buttons again', async () => {
    const { install, setProgress, after, shell } = start();
    await after(8000);
    act(() => within(banner()!).getByRole('button', { name: 'Install and restart' }).click());
    expect(within(banner()!).queryByRole('button')).toBeNull();
    expect(within(banner()!).getByRole('status')).toHaveTextContent('Downloading the update…');
    setProgress({ downloaded: 100 * MIB, total: 100 * MIB });
    await after(400);
    expect(within(banner()!).getByRole('status')).toHaveTextContent(
      'Verifying the signature and installing. Tovra will restart.',
    );
    install.reject('The update was not installed: the download failed with HTTP 404');
    await after(0);
    const card = banner()!;
    expect(within(card).getByRole('alert')).toHaveTextContent(
      'The update was not installed: the download failed with HTTP 404',
    );
    expect(within(card).getByRole('button', { name: 'Install and restart' })).toBeInTheDocument();
    expect(within(card).getByRole('button', { name: 'Later' })).toBeInTheDocument();
    const polls = shell.count('update_progress');
    await after(2000);
    expect(shell.count('update_progress')).toBe(polls);
  });

  it('a browser view has no banner and asks nothing', async () => {
    vi.useFakeTimers();
    const fetchSpy = vi.fn();
    vi.stubGlobal('fetch', fetchSpy);
    render(<UpdateBanner />);
    await act(() => vi.advanceTimersByTimeAsync(10_000));
    expect(banner()).toBeFalsy();
    expect(fetchSpy).not.toHaveBeenCalled();
  });
});

describe('the banner and the Updates panel together', () => {
  it("an installation from the panel hides the banner's offer, and its failure replaces the stale one", async () => {
    vi.useFakeTimers();
    fakeCore((c) => (c.path === '/api/settings' ? { body: SETTINGS } : undefined));
    const install = deferred<unknown>();
    const stale = 'The update was not installed: the installer stopped: no space left on device';
    const shell = fakeShell({
      update_check: () => ({ ...OFFER, installKind: 'user', lastFailure: stale }),
      update_progress: () => ({ downloaded: 0, total: 0 }),
      update_install: () => install.promise,
    });
    render(<UpdateBanner />);
    renderSettings(['updates']);
    const after = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));
    await after(8000);
    const banner = () =>
      screen.queryByRole('heading', { name: /is available$/ })?.closest('section');
    const panel = screen.getByRole('heading', { name: 'Updates' }).closest('section')!;
    // An earlier run's unfinished installation shows in both places.
    expect(within(banner()!).getByRole('alert')).toHaveTextContent(stale);
    expect(within(panel).getByRole('alert')).toHaveTextContent(stale);
    expect(
      within(panel).getByText('Installed by', { selector: 'dt' }).nextElementSibling,
    ).toHaveTextContent('The Tovra installer, for you alone.');

    act(() => within(panel).getByRole('button', { name: 'Install and restart' }).click());
    await after(0);
    expect(banner()).toBeFalsy();
    expect(shell.count('update_install')).toBe(1);

    install.reject('The update was not installed: the download failed with HTTP 404');
    await after(0);
    // Both places now show the real result, and the banner offers again.
    expect(within(panel).getByRole('alert')).toHaveTextContent('the download failed with HTTP 404');
    expect(within(banner()!).getByRole('alert')).toHaveTextContent(
      'the download failed with HTTP 404',
    );
    expect(
      within(banner()!).getByRole('button', { name: 'Install and restart' }),
    ).toBeInTheDocument();
  });

  it("a system package's copy shows the version but leaves installing it to the package manager", async () => {
    vi.useFakeTimers();
    fakeCore((c) => (c.path === '/api/settings' ? { body: SETTINGS } : undefined));
    const shell = fakeShell({
      update_check: () => ({ ...OFFER, installKind: 'system', lastFailure: null }),
    });
    render(<UpdateBanner />);
    renderSettings(['updates']);
    await act(() => vi.advanceTimersByTimeAsync(8000));
    const card = screen
      .getByRole('heading', { name: 'Tovra 3.2.0 is available' })
      .closest('section')!;
    expect(card).toHaveTextContent(
      "installed by your system's package manager. Update Tovra through it",
    );
    expect(
      within(card)
        .getAllByRole('button')
        .map((b) => b.textContent),
    ).toEqual(['Later']);
    const panel = screen.getByRole('heading', { name: 'Updates' }).closest('section')!;
    expect(
      within(panel).getByText('Installed by', { selector: 'dt' }).nextElementSibling,
    ).toHaveTextContent(
      "Your system's package manager. New versions are shown here but come through it",
    );
    expect(within(panel).queryByRole('button', { name: 'Install and restart' })).toBeNull();
    expect(shell.count('update_install')).toBe(0);
  });
});
