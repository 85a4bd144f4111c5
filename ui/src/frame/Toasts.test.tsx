import { render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Toast } from './AppContext';
import { TestApp } from './testing';
import { TOAST_LONG, TOASTS_SHOWN, ToastStack } from './Toasts';

afterEach(() => vi.restoreAllMocks());

const toast = (id: number, text: string): Toast => ({ id, text, tone: 'error' });
const stack = (toasts: Toast[]) => (
  <TestApp app={{ toasts }}>
    <ToastStack />
  </TestApp>
);
const shown = () =>
  within(screen.getByRole('status'))
    .queryAllByText(/./, { selector: '.toast-text' })
    .map((e) => e.textContent);

describe('toast stack', () => {
  it('shows only the newest few, newest at the bottom', () => {
    const toasts = [1, 2, 3, 4, 5].map((i) => toast(i, `Failure ${i}`));
    render(stack(toasts));
    expect(TOASTS_SHOWN).toBeLessThan(toasts.length);
    expect(shown()).toEqual(toasts.slice(-TOASTS_SHOWN).map((t) => t.text));
  });

  it('keeps a long message out of the page but whole on hover and in the console', () => {
    const info = vi.spyOn(console, 'info').mockImplementation(() => undefined);
    const long = `Could not save: ${'détail '.repeat(140)}end`;
    const huge = 'x'.repeat(5000);
    const { rerender } = render(stack([toast(1, 'Saved'), toast(2, long), toast(3, huge)]));
    const [short, longBox, hugeBox] = screen
      .getAllByText(/./, { selector: '.toast-text' })
      .map((e) => e.parentElement!);
    expect(short).not.toHaveAttribute('title');
    expect(longBox).toHaveAttribute('title', long);
    expect(hugeBox!.getAttribute('title')!.length).toBeLessThan(huge.length);
    expect(hugeBox!.textContent!.length).toBeLessThan(1000);
    expect(hugeBox!.textContent!.endsWith('…')).toBe(true);
    // Each long one is logged whole, once, however often the stack draws again.
    rerender(stack([toast(2, long), toast(3, huge), toast(4, 'Saved')]));
    expect(info.mock.calls).toEqual([[long], [huge]]);
    expect(long.length).toBeGreaterThan(TOAST_LONG);
  });
});
