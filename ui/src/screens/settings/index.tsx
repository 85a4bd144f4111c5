import { useApp } from '../../frame/AppContext';
import { crumb, PageFrame } from '../../frame/PageFrame';
import type { ScreenProps } from '../../frame/screenTypes';
import { SECTIONS, sectionOf } from './sections';
import { useCoreSettings } from './useCoreSettings';
import './Settings.css';

export default function Settings({ parts }: ScreenProps) {
  const { project } = useApp();
  // Read once for the screen (and again when the scope's core changes or after a save), so
  // moving between sections does not ask again.
  const settings = useCoreSettings();
  const open = sectionOf(parts);
  const Body = open.Body;
  return (
    <PageFrame
      crumb={crumb(project?.name, 'Settings')}
      title="Settings"
      sub="Preferences for this project and the core that watches it"
    >
      <div className="settings">
        <nav className="settings-nav" aria-label="Settings sections">
          {SECTIONS.map(({ id, label, icon: Icon }) => (
            <a
              key={id}
              href={`#/settings/${id}`}
              className={id === open.id ? 'settings-link current' : 'settings-link'}
              aria-current={id === open.id ? 'page' : undefined}
            >
              <Icon size={16} aria-hidden="true" />
              {label}
            </a>
          ))}
        </nav>
        <div className="settings-body">
          {/* Keyed by section: each opening draws it afresh, so its panels read again. */}
          <Body key={open.id} settings={settings} />
        </div>
      </div>
    </PageFrame>
  );
}
