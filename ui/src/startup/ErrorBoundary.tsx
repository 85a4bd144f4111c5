import { RotateCcw, TriangleAlert } from 'lucide-react';
import { Component, type ErrorInfo, type ReactNode } from 'react';

interface State {
  error: unknown;
  failed: boolean;
}

function messageOf(error: unknown): string {
  if (error instanceof Error && error.message) return error.message;
  return String(error);
}

/** Last resort: a failed view is replaced by a card; the rest of the window keeps working. */
export class ErrorBoundary extends Component<{ children: ReactNode }, State> {
  state: State = { error: undefined, failed: false };

  static getDerivedStateFromError(error: unknown): State {
    return { error, failed: true };
  }

  componentDidCatch(error: unknown, info: ErrorInfo): void {
    console.error('Uncaught error in component tree:', error, info.componentStack);
  }

  render(): ReactNode {
    if (!this.state.failed) return this.props.children;
    return (
      <div className="card view-failed" role="alert">
        <h2>
          <TriangleAlert size={18} aria-hidden /> This view failed to render
        </h2>
        <p>An unexpected error stopped this view. The rest of Tovra is unaffected.</p>
        <pre className="mono">{messageOf(this.state.error)}</pre>
        <button
          type="button"
          className="btn sm primary"
          onClick={() => this.setState({ error: undefined, failed: false })}
        >
          <RotateCcw size={14} aria-hidden /> Try again
        </button>
      </div>
    );
  }
}
