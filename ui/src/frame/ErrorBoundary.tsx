import { RotateCcw, TriangleAlert } from 'lucide-react';
import { Component, type ErrorInfo, type ReactNode } from 'react';

interface Props {
  children: ReactNode;
  /** A new value forgets a failure: a screen's boundary resets when the route changes. */
  resetKey?: unknown;
  /** Places the failure card, e.g. inside the page frame of the screen that failed. */
  frame?: (card: ReactNode) => ReactNode;
}

interface State {
  error: unknown;
  failed: boolean;
}

function messageOf(error: unknown): string {
  if (error instanceof Error && error.message) return error.message;
  return String(error);
}

/**
 * A failed view is replaced by a card; everything outside the boundary keeps working. The root
 * has one as a last resort, and every screen has its own inside the main frame.
 */
export class ErrorBoundary extends Component<Props, State> {
  state: State = { error: undefined, failed: false };

  static getDerivedStateFromError(error: unknown): Partial<State> {
    return { error, failed: true };
  }

  componentDidCatch(error: unknown, info: ErrorInfo): void {
    console.error('Uncaught error in component tree:', error, info.componentStack);
  }

  componentDidUpdate(prev: Props): void {
    if (this.state.failed && prev.resetKey !== this.props.resetKey) {
      this.setState({ error: undefined, failed: false });
    }
  }

  render(): ReactNode {
    if (!this.state.failed) return this.props.children;
    const card = (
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
    return this.props.frame ? this.props.frame(card) : card;
  }
}
