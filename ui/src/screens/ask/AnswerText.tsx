import { memo, useMemo, type ReactNode } from 'react';
import { parseAnswer, type Block, type Inline } from './answerFormat';
import { citationRoute } from './tools';
import type { Citation } from './schema';

export interface AnswerTextProps {
  text: string;
  citations: readonly Citation[];
}

/** The first citation of each ref: a marker links to that one. */
export function citationsByRef(citations: readonly Citation[]): Map<string, Citation> {
  const byRef = new Map<string, Citation>();
  for (const c of citations) if (!byRef.has(c.ref)) byRef.set(c.ref, c);
  return byRef;
}

/**
 * An assistant answer drawn from the answer text format. Every string becomes a text node, so
 * nothing in an answer is ever read as HTML; citation links only ever point inside the app.
 */
export const AnswerText = memo(function AnswerText({ text, citations }: AnswerTextProps) {
  const byRef = useMemo(() => citationsByRef(citations), [citations]);
  const blocks = useMemo(() => parseAnswer(text, (ref) => byRef.has(ref)), [text, byRef]);
  if (blocks.length <= CHUNK) {
    return (
      <div className="ask-answer" dir="auto">
        {blocks.map((b, i) => renderBlock(b, i, byRef))}
      </div>
    );
  }
  // A long answer is drawn in chunks that the engine lays out only when they come into view
  // (content-visibility), so a 20 KB answer costs one frame rather than several.
  const chunks: ReactNode[] = [];
  for (let at = 0; at < blocks.length; at += CHUNK) {
    chunks.push(
      <div key={at} className="ask-chunk">
        {blocks.slice(at, at + CHUNK).map((b, i) => renderBlock(b, at + i, byRef))}
      </div>,
    );
  }
  return (
    <div className="ask-answer" dir="auto">
      {chunks}
    </div>
  );
});

const CHUNK = 16;

function renderBlock(b: Block, key: number, byRef: Map<string, Citation>): ReactNode {
  switch (b.kind) {
    case 'code':
      return (
        <pre key={key} className="ask-code" dir="ltr">
          <code>{b.text}</code>
        </pre>
      );
    case 'list': {
      const items = b.items.map((item, i) => (
        <li key={i} dir="auto">
          {renderInline(item, byRef)}
        </li>
      ));
      return b.ordered ? <ol key={key}>{items}</ol> : <ul key={key}>{items}</ul>;
    }
    case 'heading':
      return (
        <h3 key={key} className="ask-h" dir="auto">
          {renderInline(b.content, byRef)}
        </h3>
      );
    case 'paragraph':
      return (
        <p key={key} dir="auto">
          {renderInline(b.content, byRef)}
        </p>
      );
  }
}

function renderInline(xs: readonly Inline[], byRef: Map<string, Citation>): ReactNode[] {
  return xs.map((x, i) => {
    switch (x.kind) {
      case 'text':
        return x.text;
      case 'bold':
        return <strong key={i}>{renderInline(x.children, byRef)}</strong>;
      case 'code':
        return (
          <code key={i} className="ask-inline-code">
            {x.text}
          </code>
        );
      case 'cite': {
        const c = byRef.get(x.ref);
        if (!c) return null;
        return (
          <a
            key={i}
            className="ask-cite-ref"
            href={`#/${citationRoute(c.tool, c.args)}`}
            title={c.claim}
          >
            {x.ref}
          </a>
        );
      }
    }
  });
}
