import { Handle, Position, type Node, type NodeProps } from '@xyflow/react';
import {
  Box,
  Bug,
  Cloud,
  Database,
  GitBranch,
  Globe,
  Layers,
  Network,
  Radar,
  Server,
  Zap,
  type LucideIcon,
} from 'lucide-react';
import { memo } from 'react';
import { own } from '../../core/own';
import type { NodeState } from './topology';

export interface MapNodeView extends Record<string, unknown> {
  kind: string;
  kindLabel: string;
  name: string;
  line: string;
  state: NodeState;
  hover: string;
}

export type MapFlowNode = Node<MapNodeView, 'component'>;

/**
 * The node view's drawn size, fixed in its styles (.sysmap-node) so the canvas is told it rather
 * than measuring each node. The layout spaces nodes by its own, slightly smaller, height.
 */
export const MAP_NODE_WIDTH = 220;
export const MAP_NODE_HEIGHT = 82;

const KIND_ICONS: Readonly<Record<string, LucideIcon>> = {
  domain: Globe,
  cdn: Zap,
  load_balancer: Network,
  ingress: Network,
  frontend: Cloud,
  service: Layers,
  workload: Box,
  instance: Server,
  database: Database,
  cache: Database,
  platform: Radar,
  repository: GitBranch,
  error_tracking: Bug,
};

function MapNodeImpl({ data }: NodeProps<MapFlowNode>) {
  const Icon = own(KIND_ICONS, data.kind) ?? Box;
  return (
    <div className={`sysmap-node sysmap-${data.state}`} title={data.hover}>
      <Handle type="target" position={Position.Left} isConnectable={false} />
      <div className="sysmap-node-top">
        <Icon size={14} aria-hidden="true" />
        <span className="sysmap-node-kind">{data.kindLabel}</span>
        <span className="sysmap-dot" aria-label={data.state} role="img" />
      </div>
      <div className="sysmap-node-name">{data.name}</div>
      <div className="sysmap-node-line">{data.line}</div>
      <Handle type="source" position={Position.Right} isConnectable={false} />
    </div>
  );
}

/** Redrawn only when its view data changes (the map keeps unchanged node objects across polls). */
export const MapNode = memo(MapNodeImpl);
