import { Check, Pencil, Plus, Search, Trash2, X } from 'lucide-react';
import { useState, type FormEvent } from 'react';
import { relativeTime } from '../../frame/format';
import {
  activityMs,
  emptyListText,
  groupByDay,
  renameTitle,
  searchConversations,
  type ConversationSummary,
} from './conversations';

export interface ConversationListProps {
  sessions: readonly ConversationSummary[] | undefined;
  /** The list's load failure while nothing is shown yet. */
  error?: string;
  onRetry(): void;
  openId: string | undefined;
  onOpen(id: string): void;
  onNew(): void;
  onRename(id: string, title: string): void;
  onDelete(id: string): void;
}

const TITLE_MAX = 80;

export function ConversationList(props: ConversationListProps) {
  const { sessions, error, onRetry, onNew } = props;
  const [search, setSearch] = useState('');
  const all = sessions ?? [];
  const shown = searchConversations(all, search);
  const groups = groupByDay(shown, Date.now());
  const empty = emptyListText(all.length, shown.length);

  return (
    <nav className="card ask-list" aria-label="Conversations">
      <button type="button" className="btn primary sm ask-new" onClick={onNew}>
        <Plus size={16} aria-hidden /> New question
      </button>
      <label className="ask-search">
        <Search size={15} aria-hidden />
        <input
          type="search"
          value={search}
          placeholder="Search conversations"
          aria-label="Search conversations"
          onChange={(e) => setSearch(e.target.value)}
        />
      </label>
      {sessions === undefined ? (
        error !== undefined ? (
          <div className="ask-list-error wrap-any" role="alert">
            <span>Could not load this: {error}</span>
            <button type="button" className="btn sm plain" onClick={onRetry}>
              Try again
            </button>
          </div>
        ) : (
          <div className="ask-list-loading" role="status" aria-label="Loading" />
        )
      ) : empty ? (
        <p className="ask-list-empty">{empty}</p>
      ) : (
        <>
          <Group title="Today" rows={groups.today} {...props} />
          <Group title="Earlier" rows={groups.earlier} {...props} />
        </>
      )}
    </nav>
  );
}

function Group({
  title,
  rows,
  ...props
}: ConversationListProps & { title: string; rows: readonly ConversationSummary[] }) {
  if (rows.length === 0) return null;
  return (
    <section className="ask-group" aria-label={title}>
      <h2>{title}</h2>
      <ul>
        {rows.map((c) => (
          <Row key={c.session_id} conversation={c} {...props} />
        ))}
      </ul>
    </section>
  );
}

function Row({
  conversation: c,
  openId,
  onOpen,
  onRename,
  onDelete,
}: ConversationListProps & { conversation: ConversationSummary }) {
  const [renaming, setRenaming] = useState<string | undefined>(undefined);
  const open = c.session_id === openId;
  const ms = activityMs(c.last_activity);

  if (renaming !== undefined) {
    const submit = (e: FormEvent) => {
      e.preventDefault();
      const title = renameTitle(renaming);
      // The form closes either way; only a name with something in it is sent.
      setRenaming(undefined);
      if (title !== undefined) onRename(c.session_id, title);
    };
    return (
      <li className={`ask-row renaming${open ? ' open' : ''}`}>
        <form onSubmit={submit} className="ask-rename">
          <input
            autoFocus
            value={renaming}
            maxLength={TITLE_MAX}
            aria-label="Conversation name"
            onChange={(e) => setRenaming(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === 'Escape') setRenaming(undefined);
            }}
          />
          <button type="submit" className="ask-icon" aria-label="Save name" title="Save name">
            <Check size={15} aria-hidden />
          </button>
          <button
            type="button"
            className="ask-icon"
            aria-label="Cancel"
            title="Cancel"
            onClick={() => setRenaming(undefined)}
          >
            <X size={15} aria-hidden />
          </button>
        </form>
      </li>
    );
  }

  return (
    <li className={`ask-row${open ? ' open' : ''}`}>
      <button
        type="button"
        className="ask-row-open"
        aria-current={open ? 'true' : undefined}
        onClick={() => onOpen(c.session_id)}
      >
        <bdi className="ask-row-title">{c.title}</bdi>
        <span className="ask-row-time">
          {relativeTime(ms === undefined ? undefined : ms / 1000)}
        </span>
      </button>
      <span className="ask-row-tools">
        <button
          type="button"
          className="ask-icon"
          aria-label={`Rename ${c.title}`}
          title="Rename"
          onClick={() => setRenaming(c.title.slice(0, TITLE_MAX))}
        >
          <Pencil size={14} aria-hidden />
        </button>
        <button
          type="button"
          className="ask-icon"
          aria-label={`Delete ${c.title}`}
          title="Delete"
          onClick={() => onDelete(c.session_id)}
        >
          <Trash2 size={14} aria-hidden />
        </button>
      </span>
    </li>
  );
}
