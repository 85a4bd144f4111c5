import {
  Bell,
  BellRing,
  BrainCircuit,
  Crosshair,
  Download,
  FolderCog,
  Info,
  MessageSquare,
  Plug,
  Radar,
  ShieldCheck,
  type LucideIcon,
} from 'lucide-react';
import type { ComponentType } from 'react';
import { NotificationSettings } from '../../frame/notify/NotificationSettings';
import { ProjectSection, ScopeSection } from './projectSlots';
import { AboutPanel } from './AboutPanel';
import { AlertingSection } from './AlertingPanel';
import { AskPanel } from './AskPanel';
import { AutonomySection } from './AutonomyPanel';
import { ConnectClaudePanel } from './ConnectClaudePanel';
import { InferenceSection } from './InferenceSection';
import type { SectionProps } from './sectionTypes';
import { UpdatesPanel } from './UpdatesPanel';
import { WatchingSection } from './WatchingPanel';

export interface Section {
  id: string;
  label: string;
  icon: LucideIcon;
  Body: ComponentType<SectionProps>;
}

/** The section navigation, in order; a new section is one more row. */
export const SECTIONS: readonly Section[] = [
  { id: 'project', label: 'Project', icon: FolderCog, Body: ProjectSection },
  { id: 'scope', label: 'Scope', icon: Crosshair, Body: ScopeSection },
  { id: 'watching', label: 'Watching', icon: Radar, Body: WatchingSection },
  { id: 'inference', label: 'Inference', icon: BrainCircuit, Body: InferenceSection },
  { id: 'asktovra', label: 'Ask Tovra', icon: MessageSquare, Body: AskPanel },
  { id: 'claude', label: 'Connect Claude', icon: Plug, Body: ConnectClaudePanel },
  { id: 'autonomy', label: 'Autonomy', icon: ShieldCheck, Body: AutonomySection },
  { id: 'alerts', label: 'Alerting', icon: Bell, Body: AlertingSection },
  // This computer's own notifications, beside the core's alerting.
  { id: 'notifications', label: 'Notifications', icon: BellRing, Body: NotificationSettings },
  { id: 'updates', label: 'Updates', icon: Download, Body: UpdatesPanel },
  { id: 'about', label: 'About', icon: Info, Body: AboutPanel },
];

/** The open section: "settings" alone, or an id that names no section, opens the first. */
export function sectionOf(parts: readonly string[]): Section {
  return SECTIONS.find((s) => s.id === parts[0]) ?? SECTIONS[0]!;
}
