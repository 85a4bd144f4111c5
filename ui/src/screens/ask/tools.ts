/**
 * The assistant's read-only tools: what the trail and the "Used <n> reads" list call them, and
 * which screen a citation of each opens.
 */
import { own } from '../../core/own';

interface ToolEntry {
  label: string;
  link: (args: CitationArgs) => string;
}

/** A citation's tool arguments as the core sent them. */
export type CitationArgs = Readonly<Record<string, unknown>>;

const services = () => 'overview/services';

// Tool names come from the core, so every look-up goes through `own` ("constructor" is a name).
const TOOLS: Readonly<Record<string, ToolEntry>> = {
  tovra_services: { label: 'Reading service telemetry', link: services },
  tovra_metric_series: { label: 'Reading a metric history', link: services },
  tovra_incidents: { label: 'Checking incidents', link: () => 'incidents' },
  tovra_incident: {
    label: 'Opening an incident',
    link: (args) => {
      const id = own(args, 'incident_id');
      // Encoded so an odd id stays one route part instead of reaching another screen.
      return typeof id === 'string' && id !== ''
        ? `incidents/${encodeURIComponent(id)}`
        : 'overview/services';
    },
  },
  tovra_topology: { label: 'Reading the system map', link: () => 'topology' },
  tovra_codemap: { label: 'Reading the code map', link: () => 'overview/code' },
  tovra_recent_events: { label: 'Reading recent events', link: () => 'overview/activity' },
  tovra_watches: { label: 'Checking the watchers', link: () => 'watchers' },
};

/** Every known tool's label, in the table's order. */
export function toolLabels(): string[] {
  return Object.values(TOOLS).map((t) => t.label);
}

/** The tool's label, or its own name for a tool this app does not know. */
export function toolLabel(name: string): string {
  return own(TOOLS, name)?.label ?? name;
}

/** The route (without "#/") that shows what a citation of `tool` read. */
export function citationRoute(tool: string, args: CitationArgs): string {
  return own(TOOLS, tool)?.link(args) ?? 'overview/services';
}

/** Distinct tool names in first-use order, and the link text that counts them. */
export function usedReads(toolsUsed: readonly string[]): { text: string; tools: string[] } {
  const tools = [...new Set(toolsUsed)];
  const n = tools.length;
  return { text: `Used ${n} ${n === 1 ? 'read' : 'reads'}`, tools };
}
