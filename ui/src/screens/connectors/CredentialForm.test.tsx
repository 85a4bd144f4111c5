import { screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import { CredentialForm } from './CredentialForm';
import { connector, fakeCore, renderInApp, type Route } from './testkit';

function setup(route: Route, overrides = {}) {
  const core = fakeCore(route);
  const onSaved = vi.fn();
  const view = renderInApp(<CredentialForm connector={connector(overrides)} onSaved={onSaved} />);
  return { ...core, ...view, onSaved, user: userEvent.setup() };
}

describe('credential form, not connected', () => {
  it('labels required fields with " *" and hints placeholder, else default for one-line inputs', () => {
    setup(() => undefined);
    expect(screen.getByLabelText('Access key ID *')).toHaveAttribute('placeholder', 'AKIA…');
    const secret = screen.getByLabelText('Secret access key *');
    expect(secret).toHaveAttribute('type', 'password');
    expect(secret).toHaveAttribute('autocomplete', 'new-password');
    expect(screen.getByLabelText('Region')).toHaveAttribute('placeholder', 'us-east-1');
    expect(screen.getByLabelText('Region')).toHaveValue('');
    // A textarea never shows the default as its hint.
    const notes = screen.getByLabelText('Notes');
    expect(notes.tagName).toBe('TEXTAREA');
    expect(notes).not.toHaveAttribute('placeholder');
    expect(screen.getByText('Free text.')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Connect & test' })).toBeEnabled();
    expect(screen.queryByRole('button', { name: 'Disconnect' })).toBeNull();
  });

  it('first save without identity reads Verified as "connected", sends only touched fields and empties them', async () => {
    const { user, calls, onSaved } = setup(() => ({ body: {} }));
    await user.type(screen.getByLabelText('Access key ID *'), 'AKIAEXAMPLE');
    await user.type(screen.getByLabelText('Region'), 'x');
    await user.clear(screen.getByLabelText('Region'));
    await user.click(screen.getByRole('button', { name: 'Connect & test' }));

    expect(await screen.findByText('Verified as "connected"')).toBeInTheDocument();
    expect(calls).toEqual([
      {
        method: 'POST',
        path: '/api/connectors/aws/connect',
        body: { access_key_id: 'AKIAEXAMPLE', region: '' },
      },
    ]);
    expect(screen.getByLabelText('Access key ID *')).toHaveValue('');
    expect(onSaved).toHaveBeenCalledTimes(1);
  });

  it.each([
    [{ identity: { account: '1234', user: 'ops' } }, 'Verified as {"account":"1234","user":"ops"}'],
    [{ identity: 'arn:aws:iam::1234:user/ops' }, 'Verified as arn:aws:iam::1234:user/ops'],
  ])('answer %j shows %s', async (body, line) => {
    const { user } = setup(() => ({ body }));
    await user.click(screen.getByRole('button', { name: 'Connect & test' }));
    expect(await screen.findByText(line)).toBeInTheDocument();
  });

  it("keeps the typed values and shows the core's message when the test fails", async () => {
    const message =
      'AWS rejected the access key: The security token included in the request is invalid.';
    const { user, onSaved } = setup(() => ({ status: 400, body: { message } }));
    await user.type(screen.getByLabelText('Access key ID *'), 'AKIABAD');
    await user.type(screen.getByLabelText('Secret access key *'), 'nope');
    await user.click(screen.getByRole('button', { name: 'Connect & test' }));

    expect(await screen.findByRole('alert')).toHaveTextContent(message);
    expect(screen.getByLabelText('Access key ID *')).toHaveValue('AKIABAD');
    expect(screen.getByLabelText('Secret access key *')).toHaveValue('nope');
    expect(onSaved).not.toHaveBeenCalled();
    expect(screen.queryByText(/Verified as/)).toBeNull();
  });

  it('disables the submit button while the test runs', async () => {
    let release!: () => void;
    const { user } = setup(() => new Promise((resolve) => (release = () => resolve({ body: {} }))));
    await user.click(screen.getByRole('button', { name: 'Connect & test' }));
    expect(screen.getByRole('button', { name: 'Connect & test' })).toBeDisabled();
    release();
    await screen.findByText('Verified as "connected"');
    expect(screen.getByRole('button', { name: 'Connect & test' })).toBeEnabled();
  });
});

describe('credential form, connected', () => {
  const connected = { status: 'connected', identity: { account: '1234' } };

  it('never shows saved values: every input is empty with the unchanged hint', () => {
    setup(() => undefined, connected);
    for (const label of ['Access key ID', 'Secret access key', 'Region', 'Notes']) {
      const input = screen.getByLabelText(label);
      expect(input).toHaveValue('');
      expect(input).toHaveAttribute('placeholder', '•••• unchanged');
    }
    expect(screen.getByText('{"account":"1234"}')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Update & re-test' })).toBeInTheDocument();
  });

  it('shows no identity line when the record has none', () => {
    const { container } = setup(() => undefined, { status: 'connected' });
    expect(container.querySelector('.credform-identity')).toBeNull();
  });

  it('disconnects and runs the after-save action', async () => {
    const { user, calls, onSaved } = setup(() => ({ status: 204 }), connected);
    await user.click(screen.getByRole('button', { name: 'Disconnect' }));
    await waitFor(() => expect(onSaved).toHaveBeenCalledTimes(1));
    expect(calls).toEqual([
      { method: 'POST', path: '/api/connectors/aws/disconnect', body: undefined },
    ]);
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('shows the message when disconnecting fails', async () => {
    const { user, onSaved } = setup(
      () => ({ status: 500, body: { message: 'Store is read-only' } }),
      connected,
    );
    await user.click(screen.getByRole('button', { name: 'Disconnect' }));
    expect(await screen.findByRole('alert')).toHaveTextContent('Store is read-only');
    expect(onSaved).not.toHaveBeenCalled();
  });
});
