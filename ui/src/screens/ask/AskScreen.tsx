import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { errorText } from '../../core/errors';
import { useScope } from '../../core/scopeContext';
import { useApp } from '../../frame/AppContext';
import { PageFrame } from '../../frame/PageFrame';
import { navigate, replaceRoute } from '../../frame/routes';
import { useAskRequests, useConversationList, useStarterSources } from './api';
import { Composer } from './Composer';
import { ConversationList } from './ConversationList';
import {
  activeIncidents,
  chatRoute,
  sessionRoute,
  starters as starterList,
  withoutKey,
  type Attachment,
  type Focus,
  type Starter,
} from './focus';
import { sendQuestion, type AskView } from './send';
import { useTrail } from './trail';
import { Transcript } from './Transcript';
import type { Conversation } from './schema';

const SUB =
  "Tovra reads this project's live telemetry, incidents, system map and code map, and cites what it read. It never changes infrastructure; fixes go through incident approval.";

export function AskScreen({ parts }: { parts: string[] }) {
  const { project, toast } = useApp();
  const scope = useScope();
  const requests = useAskRequests();
  const list = useConversationList();
  const sources = useStarterSources();

  const [conversation, setConversation] = useState<Conversation>();
  const [focus, setFocus] = useState<Focus>({});
  const trail = useTrail();
  const [running, setRunning] = useState<{ controller: AbortController; id?: string }>();
  // Read synchronously by the send operation and the guards below.
  const shownRef = useRef<Conversation | undefined>(undefined);
  const runningRef = useRef(running);
  runningRef.current = running;
  // Bumped whenever the user picks what to look at, so a late answer does not take the view back.
  const viewGen = useRef(0);
  const busy = running !== undefined;

  const show = useCallback((c: Conversation | undefined) => {
    shownRef.current = c;
    setConversation(c);
  }, []);

  const close = useCallback(() => {
    viewGen.current += 1;
    show(undefined);
  }, [show]);

  const toastError = useCallback((message: string) => toast(message, 'error'), [toast]);

  // The conversation whose opening failed last: the route does not ask for it again until the
  // route has named something else (or the user opens it from the list).
  const failedOpen = useRef<string | undefined>(undefined);

  const open = useCallback(
    async (id: string) => {
      const gen = ++viewGen.current;
      try {
        const c = await requests.fetch(id);
        if (failedOpen.current === id) failedOpen.current = undefined;
        if (viewGen.current === gen) show(c);
      } catch (err) {
        failedOpen.current = id;
        toastError(errorText(err));
      }
    },
    [requests, show, toastError],
  );
  const openRef = useRef(open);
  openRef.current = open;

  // The route says what to show: a conversation, or a new question about one subject. Only a
  // change of route does this: the screen renders again for many other reasons (a toast, a new
  // project scope, a poll), and none of them may reopen, refocus or close anything.
  useEffect(() => {
    const route = chatRoute(parts);
    if (route.kind === 'session') {
      if (shownRef.current?.session_id === route.id || failedOpen.current === route.id) return;
      void openRef.current(route.id);
      return;
    }
    failedOpen.current = undefined;
    close();
    setFocus(route.kind === 'focus' ? route.focus : {});
  }, [parts, close]);

  // Once a new question has its conversation, the address names it (without a history entry),
  // so going back after following a citation returns to it.
  const shownId = conversation?.session_id;
  useEffect(() => {
    if (shownId !== undefined) replaceRoute(sessionRoute(shownId));
  }, [shownId]);

  // Another project: nothing of this one stays open, and its running answer stops. The address
  // stops naming the old project's conversation or subject too (without a history entry).
  const firstScope = useRef(scope);
  const partsRef = useRef(parts);
  partsRef.current = parts;
  useEffect(() => {
    if (scope === firstScope.current) return;
    firstScope.current = scope;
    runningRef.current?.controller.abort();
    close();
    setFocus({});
    if (chatRoute(partsRef.current).kind !== 'none') replaceRoute('chat');
  }, [scope, close]);

  // Leaving the screen stops reading the answer; the core keeps the conversation.
  useEffect(() => () => runningRef.current?.controller.abort(), []);

  const ask = useCallback(
    (text: string, askFocus: Focus, attachment?: Attachment): Promise<boolean> => {
      if (runningRef.current) return Promise.resolve(false);
      const gen = viewGen.current;
      const mine = () => viewGen.current === gen;
      let controller: AbortController | undefined;
      const view: AskView = {
        shown: () => shownRef.current,
        show: (c) => {
          // After the user looked elsewhere, only news of the conversation now shown is drawn.
          if (mine() || (c && shownRef.current?.session_id === c.session_id)) show(c);
        },
        setBusy: (c) => {
          controller = c;
          const next = c ? { controller: c } : undefined;
          runningRef.current = next;
          setRunning(next);
        },
        clearTrail: trail.clear,
        addTrail: trail.add,
        toast: toastError,
        reloadList: list.reload,
      };
      const core = {
        ...requests,
        stream: (...args: Parameters<typeof requests.stream>) => {
          // Marks whose answer the trail belongs to.
          if (controller) setRunning({ controller, id: args[0] });
          return requests.stream(...args);
        },
      };
      return sendQuestion(core, view, { text, focus: askFocus, attachment });
    },
    [requests, show, toastError, list.reload, trail.clear, trail.add],
  );

  const starters = useMemo(
    () => (sources.settled ? starterList(sources.incidents, sources.services) : []),
    [sources.settled, sources.incidents, sources.services],
  );
  const active = useMemo(() => activeIncidents(sources.incidents), [sources.incidents]);

  function onStarter(s: Starter) {
    if (busy) return;
    const f = s.focus ?? focus;
    if (s.focus) setFocus(s.focus);
    void ask(s.text, f);
  }

  function onNew() {
    close();
    setFocus({});
    if (chatRoute(parts).kind !== 'none') navigate('chat');
  }

  function onOpen(id: string) {
    // The route already names it (shown, or its opening failed): open it again on request.
    const route = chatRoute(parts);
    if (route.kind === 'session' && route.id === id) void open(id);
    else navigate(sessionRoute(id));
  }

  async function onRename(id: string, title: string) {
    try {
      await requests.rename(id, title);
      list.reload();
      if (shownRef.current?.session_id === id) show({ ...shownRef.current, title });
    } catch (err) {
      toastError(errorText(err));
    }
  }

  async function onDelete(id: string) {
    if (!window.confirm('Delete this conversation?')) return;
    try {
      await requests.remove(id);
      if (shownRef.current?.session_id === id) {
        close();
        navigate('chat');
      }
      list.reload();
    } catch (err) {
      toastError(errorText(err));
    }
  }

  const trailShown =
    running && (running.id === undefined || running.id === shownId) ? trail.trail : undefined;

  const composerBox = useRef<HTMLDivElement>(null);
  const composerHeight = useCallback(() => composerBox.current?.offsetHeight ?? 0, []);

  return (
    <PageFrame
      crumb={project ? `${project.name} / Ask Tovra` : 'Ask Tovra'}
      title="Ask Tovra"
      sub={SUB}
    >
      <div className="ask-body">
        <ConversationList
          sessions={list.data?.sessions}
          error={list.error}
          onRetry={list.reload}
          openId={shownId}
          onOpen={onOpen}
          onNew={onNew}
          onRename={(id, title) => void onRename(id, title)}
          onDelete={(id) => void onDelete(id)}
        />
        <section className="card ask-main" aria-label="Conversation">
          <Transcript
            conversation={conversation}
            busy={busy}
            trail={trailShown}
            starters={starters}
            onStarter={onStarter}
            onFollowUp={(text) => void ask(text, focus)}
            bottomInset={composerHeight}
          />
          <Composer
            ref={composerBox}
            focus={focus}
            onClearFocus={(key) => setFocus((f) => withoutKey(f, key))}
            onFocusIncident={(id) => setFocus({ incident_id: id })}
            activeIncidents={active}
            busy={busy}
            onSend={(text, attachment) => ask(text, focus, attachment)}
            onStop={() => running?.controller.abort()}
            onError={toastError}
          />
        </section>
      </div>
    </PageFrame>
  );
}
