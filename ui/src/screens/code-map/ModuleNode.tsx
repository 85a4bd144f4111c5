import { Handle, Position, type Node, type NodeProps } from '@xyflow/react';
import { memo } from 'react';
import { kindColour } from './codemap';

export interface ModuleNodeView extends Record<string, unknown> {
  name: string;
  kind: string;
  purpose: string;
  selected: boolean;
}

export type ModuleFlowNode = Node<ModuleNodeView, 'module'>;

function ModuleNodeImpl({ data }: NodeProps<ModuleFlowNode>) {
  const colour = kindColour(data.kind);
  return (
    <div
      className={`codemap-node${data.selected ? ' selected' : ''}`}
      style={{ borderLeftColor: colour }}
    >
      <Handle type="target" position={Position.Left} isConnectable={false} />
      <div className="codemap-kind" style={{ color: colour }}>
        {data.kind}
      </div>
      <div className="codemap-node-name">{data.name}</div>
      <div className="codemap-node-purpose">{data.purpose}</div>
      <Handle type="source" position={Position.Right} isConnectable={false} />
    </div>
  );
}

export const ModuleNode = memo(ModuleNodeImpl);
