import { Check, Search } from 'lucide-react';
import { useId, useState } from 'react';
import { usePoll } from '../../core/poll';
import { ToneChip } from '../../frame/ToneChip';
import { emptyPickerLine, searchRepos, toggleRepo } from './code';
import { RepoListAnswer } from './schema';

export interface RepoPickerProps {
  host: string;
  chosen: readonly string[];
  onChange(repos: string[]): void;
}

/** The host's repositories, searchable, each pressed in or out of the project's list. */
export function RepoPicker({ host, chosen, onChange }: RepoPickerProps) {
  const source = usePoll(
    `/api/connectors/${encodeURIComponent(host)}/resources`,
    RepoListAnswer,
    0,
  );
  const [search, setSearch] = useState('');
  const searchId = useId();

  if (source.data === undefined && source.error === undefined) {
    return (
      <div className="skeleton wz-picker-loading" role="status" aria-label="Loading repositories" />
    );
  }
  const entries = source.data?.resources ?? [];
  if (source.error !== undefined || entries.length === 0) {
    return (
      <p className="wz-picker-empty">
        <bdi>{emptyPickerLine(source.error, source.data?.error)}</bdi>
      </p>
    );
  }
  const shown = searchRepos(entries, search);
  return (
    <div className="wz-picker">
      <div className="wz-search">
        <Search size={15} aria-hidden="true" />
        <input
          id={searchId}
          type="search"
          value={search}
          placeholder={`Search ${entries.length} repositories`}
          aria-label="Search repositories"
          autoComplete="off"
          spellCheck={false}
          onChange={(e) => setSearch(e.target.value)}
        />
      </div>
      {shown.length === 0 ? (
        <p className="wz-picker-empty">No repository matches.</p>
      ) : (
        <ul className="wz-repos">
          {shown.map((e) => {
            const on = chosen.includes(e.id);
            return (
              <li key={e.id}>
                <button
                  type="button"
                  className={on ? 'wz-repo on' : 'wz-repo'}
                  aria-pressed={on}
                  onClick={() => onChange(toggleRepo(chosen, e.id))}
                >
                  <span className="iv-tick" aria-hidden="true">
                    {on ? <Check size={13} /> : null}
                  </span>
                  <span className="wz-repo-text">
                    <b className="mono">
                      <bdi>{e.id}</bdi>
                    </b>
                    {e.description ? (
                      <small>
                        <bdi>{e.description}</bdi>
                      </small>
                    ) : null}
                  </span>
                  <ToneChip>
                    <bdi>{e.state}</bdi>
                  </ToneChip>
                </button>
              </li>
            );
          })}
        </ul>
      )}
    </div>
  );
}
