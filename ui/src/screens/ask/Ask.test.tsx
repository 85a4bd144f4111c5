import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { activityStampOf } from './testkit';
import { Composer, type ComposerProps } from './Composer';
import { ConversationList, type ConversationListProps } from './ConversationList';
import { CITATIONS_STEP, TEXT_STEP } from './answerFormat';
import { EMPTY_TRAIL } from './trail';
import { Transcript, type TranscriptProps } from './Transcript';
import type { Conversation, Message, MessageMeta } from './schema';

afterEach(cleanup);

const meta = (extra: Partial<MessageMeta> = {}): MessageMeta => ({
  citations: [],
  tools_used: [],
  grounded: true,
  error: false,
  follow_ups: [],
  ...extra,
});

const conversation = (...messages: Message[]): Conversation => ({
  session_id: 's1',
  title: 'T',
  last_activity: '2025-01-15 08:00:00 UTC',
  messages,
});

function transcript(props: Partial<TranscriptProps>) {
  return render(
    <Transcript
      conversation={undefined}
      busy={false}
      trail={undefined}
      starters={[]}
      onStarter={() => undefined}
      onFollowUp={() => undefined}
      {...props}
    />,
  );
}

const WARNING = 'Not backed by a live read, so treat this as general guidance.';

describe('assistant answers', () => {
  it.each<[string, MessageMeta | undefined, boolean, boolean]>([
    ['grounded', meta(), false, false],
    ['not grounded', meta({ grounded: false }), true, false],
    ['a failure is never called ungrounded', meta({ grounded: false, error: true }), false, true],
    ['no meta at all', undefined, false, false],
    ['grounding not said', meta({ grounded: undefined }), false, false],
  ])('%s', (_name, m, warned, failed) => {
    const { container } = transcript({
      conversation: conversation({ id: 'a', role: 'assistant', text: 'Answer', meta: m }),
    });
    expect(screen.queryByText(WARNING) !== null).toBe(warned);
    expect(container.querySelector('.ask-answer-box.failed') !== null).toBe(failed);
  });

  it('offers follow-ups on the last answer only, and not while busy', () => {
    const c = conversation(
      {
        id: 'a1',
        role: 'assistant',
        text: 'First',
        meta: meta({ follow_ups: ['Old follow-up?'] }),
      },
      { id: 'u1', role: 'user', text: 'More' },
      { id: 'a2', role: 'tovra', text: 'Second', meta: meta({ follow_ups: ['New follow-up?'] }) },
      { id: 'u2', role: 'user', text: 'And?' },
    );
    const onFollowUp = vi.fn();
    const { rerender } = transcript({ conversation: c, onFollowUp });
    expect(screen.queryByRole('button', { name: 'Old follow-up?' })).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'New follow-up?' }));
    expect(onFollowUp).toHaveBeenCalledWith('New follow-up?');
    rerender(
      <Transcript
        conversation={c}
        busy
        trail={EMPTY_TRAIL}
        starters={[]}
        onStarter={() => undefined}
        onFollowUp={onFollowUp}
      />,
    );
    expect(screen.queryByRole('button', { name: 'New follow-up?' })).toBeNull();
  });

  it('counts distinct reads and lists their labels, unknown tools by name', () => {
    transcript({
      conversation: conversation({
        id: 'a',
        role: 'assistant',
        text: 'x',
        meta: meta({ tools_used: ['tovra_incidents', 'tovra_incidents', 'future_tool'] }),
      }),
    });
    const toggle = screen.getByRole('button', { name: 'Used 2 reads' });
    expect(toggle).toHaveAttribute('aria-expanded', 'false');
    fireEvent.click(toggle);
    const items = within(toggle.parentElement!)
      .getAllByRole('listitem')
      .map((li) => li.textContent);
    expect(items).toEqual(['Checking incidents', 'future_tool']);
  });

  it('links chips and inline markers to the cited screen, dropping unknown markers', () => {
    transcript({
      conversation: conversation({
        id: 'a',
        role: 'assistant',
        text: 'Down [T1], see [T7].',
        meta: meta({
          citations: [
            {
              ref: 'T1',
              claim: 'INC-3 is open',
              tool: 'tovra_incident',
              args: { incident_id: 'INC-3' },
            },
          ],
        }),
      }),
    });
    const links = screen.getAllByRole('link');
    expect(
      links.map((a) => [a.textContent, a.getAttribute('href'), a.getAttribute('title')]),
    ).toEqual([
      ['T1', '#/incidents/INC-3', 'INC-3 is open'],
      ['T1 INC-3 is open', '#/incidents/INC-3', 'INC-3 is open'],
    ]);
    expect(screen.getByText(/^Down/).textContent).toBe('Down T1, see .');
  });

  it('draws a long answer in full and in order, whatever its chunks', () => {
    const lines = Array.from({ length: 41 }, (_, i) => `line ${i}`);
    const { container } = transcript({
      conversation: conversation({ id: 'a', role: 'assistant', text: lines.join('\n') }),
    });
    const shown = [...container.querySelectorAll('.ask-answer p')].map((p) => p.textContent);
    expect(shown).toEqual(lines);
  });

  it.each([
    [[] as string[], ['Thinking…']],
    [
      ['tovra_services', 'odd_tool'],
      ['Reading service telemetry', 'odd_tool', 'Writing the answer…'],
    ],
  ])('trail %j reads %j', (trail, lines) => {
    transcript({ busy: true, trail: { steps: trail, earlier: 0 } });
    expect(screen.getByRole('status').textContent).toBe(
      'Tovra' + lines.map((l) => ` ${l}`).join(''),
    );
  });

  it('starters are disabled while busy', () => {
    transcript({
      busy: true,
      trail: EMPTY_TRAIL,
      starters: [{ text: 'How are my services doing right now?' }],
    });
    expect(
      screen.getByRole('button', { name: 'How are my services doing right now?' }),
    ).toBeDisabled();
  });
});

function composer(props: Partial<ComposerProps> = {}) {
  const onSend = props.onSend ?? vi.fn(async () => true);
  render(
    <Composer
      focus={{}}
      onClearFocus={() => undefined}
      onFocusIncident={() => undefined}
      activeIncidents={[]}
      busy={false}
      onStop={() => undefined}
      onError={() => undefined}
      {...props}
      onSend={onSend}
    />,
  );
  return { onSend, box: screen.getByRole('textbox', { name: 'Message' }) };
}

async function attach(name: string, content: string) {
  const input = document.querySelector('input[type=file]') as HTMLInputElement;
  fireEvent.change(input, { target: { files: [new File([content], name)] } });
  // Reading the file takes its own time on a busy machine: wait for the chip, not a fixed delay.
  await screen.findByRole('button', { name: 'Remove file' }, { timeout: 5000 });
}

describe('composer', () => {
  it('Enter sends and empties the box; Shift+Enter does not send', async () => {
    const { onSend, box } = composer();
    expect(screen.getByRole('button', { name: 'Send' })).toBeDisabled();
    fireEvent.change(box, { target: { value: 'Why?' } });
    fireEvent.keyDown(box, { key: 'Enter', shiftKey: true });
    expect(onSend).not.toHaveBeenCalled();
    await act(async () => {
      fireEvent.keyDown(box, { key: 'Enter' });
    });
    expect(onSend).toHaveBeenCalledWith('Why?', undefined);
    expect(box).toHaveValue('');
  });

  it('does nothing for blank text', async () => {
    const { onSend, box } = composer();
    fireEvent.change(box, { target: { value: '  \n ' } });
    await act(async () => {
      fireEvent.keyDown(box, { key: 'Enter' });
    });
    expect(onSend).not.toHaveBeenCalled();
  });

  it.each([
    ['success removes the attachment', true, '', false],
    ['failure puts the text back and keeps the attachment', false, 'What broke?', true],
  ])('%s', async (_n, ok, text, kept) => {
    const { onSend, box } = composer({ onSend: vi.fn(async () => ok) });
    await attach('app.log', 'x'.repeat(5000));
    expect(screen.getByText('app.log')).toBeInTheDocument();
    fireEvent.change(box, { target: { value: 'What broke?' } });
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Send' }));
    });
    expect(onSend).toHaveBeenCalledWith('What broke?', {
      filename: 'app.log',
      content: 'x'.repeat(4000),
    });
    expect(box).toHaveValue(text);
    expect(screen.queryByRole('button', { name: 'Remove file' }) !== null).toBe(kept);
  });

  it('shows Stop instead of Send while busy', () => {
    const onStop = vi.fn();
    composer({ busy: true, onStop });
    expect(screen.queryByRole('button', { name: 'Send' })).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Stop' }));
    expect(onStop).toHaveBeenCalled();
  });

  it('offers the incident select only without a focus', () => {
    const incidents = [{ id: 'INC-1', title: 'A'.repeat(60), status: 'open' }];
    const onFocusIncident = vi.fn();
    composer({ activeIncidents: incidents, onFocusIncident });
    const select = screen.getByRole('combobox', { name: 'Focus on an incident' });
    expect(
      within(select)
        .getAllByRole('option')
        .map((o) => o.textContent),
    ).toEqual(['Focus on an incident…', `INC-1 · ${'A'.repeat(48)}`]);
    fireEvent.change(select, { target: { value: 'INC-1' } });
    expect(onFocusIncident).toHaveBeenCalledWith('INC-1');
    cleanup();
    const onClearFocus = vi.fn();
    composer({ activeIncidents: incidents, focus: { module: 'billing' }, onClearFocus });
    expect(screen.queryByRole('combobox')).toBeNull();
    expect(screen.getByText('Module: billing')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Clear Module focus' }));
    expect(onClearFocus).toHaveBeenCalledWith('module');
  });
});

function list(props: Partial<ConversationListProps>) {
  const handlers = { onRename: vi.fn(), onDelete: vi.fn(), onOpen: vi.fn(), onNew: vi.fn() };
  render(
    <ConversationList
      sessions={[]}
      onRetry={() => undefined}
      openId={undefined}
      {...handlers}
      {...props}
    />,
  );
  return handlers;
}

describe('conversation list', () => {
  const now = Date.now();
  const today = { session_id: 'a', title: 'Checkout slow', last_activity: activityStampOf(now) };
  const old = {
    session_id: 'b',
    title: 'Disk full',
    last_activity: activityStampOf(now - 3 * 86_400_000),
  };

  it('groups by day, marks the open row and says when nothing matches', () => {
    list({ sessions: [today, old], openId: 'b' });
    expect(screen.getByRole('region', { name: 'Today' })).toHaveTextContent('Checkout slow');
    expect(screen.getByRole('region', { name: 'Earlier' })).toHaveTextContent('Disk full');
    expect(screen.getByRole('button', { name: /^Disk full/ })).toHaveAttribute(
      'aria-current',
      'true',
    );
    fireEvent.change(screen.getByRole('searchbox', { name: 'Search conversations' }), {
      target: { value: 'zzz' },
    });
    expect(screen.getByText('No match.')).toBeInTheDocument();
    expect(screen.queryByRole('region', { name: 'Today' })).toBeNull();
  });

  it('says so when there is nothing yet, and offers a retry when the list failed', () => {
    list({});
    expect(screen.getByText('No conversations yet.')).toBeInTheDocument();
    cleanup();
    const onRetry = vi.fn();
    list({ sessions: undefined, error: 'The Tovra core is not reachable.', onRetry });
    expect(screen.getByRole('alert')).toHaveTextContent(
      'Could not load this: The Tovra core is not reachable.',
    );
    fireEvent.click(screen.getByRole('button', { name: 'Try again' }));
    expect(onRetry).toHaveBeenCalled();
  });

  it.each([
    ['a trimmed name is sent', '  Renamed  ', ['a', 'Renamed']],
    ['only spaces close the form without a request', '   ', undefined],
  ])('%s', (_n, typed, call) => {
    const { onRename } = list({ sessions: [today] });
    fireEvent.click(screen.getByRole('button', { name: 'Rename Checkout slow' }));
    const name = screen.getByRole('textbox', { name: 'Conversation name' });
    expect(name).toHaveValue('Checkout slow');
    expect(name).toHaveFocus();
    expect(name).toHaveAttribute('maxLength', '80');
    fireEvent.change(name, { target: { value: typed } });
    fireEvent.submit(name);
    expect(screen.queryByRole('textbox', { name: 'Conversation name' })).toBeNull();
    if (call) expect(onRename).toHaveBeenCalledWith(...call);
    else expect(onRename).not.toHaveBeenCalled();
  });
});

describe('long answers', () => {
  const cite = (i: number) => ({
    ref: `T${i}`,
    claim: `claim ${i}`,
    tool: 'tovra_services',
    args: {},
  });

  it('a 1 MB paragraph is drawn a part at a time, each "Show the rest" adding one', () => {
    const text = 'lorem ipsum dolor sit amet '.repeat(40_000);
    const { container } = transcript({
      conversation: conversation({ id: 'a', role: 'assistant', text, meta: meta() }),
    });
    const drawn = () => container.querySelector('.ask-answer')!.textContent!.length;
    expect(drawn()).toBeLessThanOrEqual(TEXT_STEP);
    expect(screen.getByText(/^Showing the first [\d,]+ of 1,080,000 characters\./)).toBeVisible();
    fireEvent.click(screen.getByRole('button', { name: 'Show the rest' }));
    expect(drawn()).toBeGreaterThan(TEXT_STEP);
    expect(drawn()).toBeLessThanOrEqual(2 * TEXT_STEP);
  });

  it('20,000 citations draw a bounded number of chips; markers still link', () => {
    const citations = Array.from({ length: 20_000 }, (_, i) => cite(i + 1));
    const text = citations.map((c) => `fact [${c.ref}]`).join(' ');
    const { container } = transcript({
      conversation: conversation({
        id: 'a',
        role: 'assistant',
        text,
        meta: meta({ citations }),
      }),
    });
    expect(container.querySelectorAll('.ask-chip-cite')).toHaveLength(CITATIONS_STEP);
    const markers = container.querySelectorAll('.ask-cite-ref');
    expect(markers.length).toBeGreaterThan(0);
    expect(markers.length).toBeLessThan(TEXT_STEP / 4);
    // One control for both cuts.
    expect(screen.getAllByRole('button', { name: 'Show the rest' })).toHaveLength(1);
    expect(screen.getByText(/^Showing 100 of 20,000 citations\./)).toBeVisible();
  });

  it('a short answer with a few citations is drawn whole, with no control', () => {
    transcript({
      conversation: conversation({
        id: 'a',
        role: 'assistant',
        text: 'Up [T1].',
        meta: meta({ citations: [cite(1)] }),
      }),
    });
    expect(screen.queryByRole('button', { name: 'Show the rest' })).toBeNull();
  });

  it('user bubbles, answers and the composer take their direction from their text', () => {
    const { container } = transcript({
      conversation: conversation(
        { id: 'u', role: 'user', text: 'למה השרת נפל?' },
        { id: 'a', role: 'assistant', text: 'השרת נפל.', meta: meta() },
      ),
    });
    expect(container.querySelector('.ask-bubble')).toHaveAttribute('dir', 'auto');
    expect(container.querySelector('.ask-answer')).toHaveAttribute('dir', 'auto');
    cleanup();
    composer();
    expect(screen.getByRole('textbox', { name: 'Message' })).toHaveAttribute('dir', 'auto');
  });
});
