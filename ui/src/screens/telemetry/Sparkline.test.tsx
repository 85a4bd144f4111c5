import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { Gauge } from './Gauge';
import { Sparkline } from './Sparkline';

afterEach(() => cleanup());

describe('sparkline', () => {
  it.each([
    [[], 'No samples yet'],
    [[[1, 12.04]], '12 ms'],
  ] as const)('shows text instead of a line for %o', (points, text) => {
    render(<Sparkline points={points as never} label="api" unit=" ms" />);
    expect(screen.getByText(text)).toBeInTheDocument();
    expect(document.querySelector('svg')).toBeNull();
  });

  it('describes itself and follows the pointer to the nearest point in time', () => {
    const points: [number, number][] = [
      [0, 10],
      [50, 20],
      [100, 35.55],
    ];
    render(<Sparkline points={points} label="api response time" unit=" ms" tone="critical" />);
    const img = screen.getByRole('img', { name: 'api response time: 35.6 ms now, 3 samples' });
    img.getBoundingClientRect = () => ({ left: 0, width: 240, top: 0, height: 40, right: 240, bottom: 40, x: 0, y: 0, toJSON: () => '' });
    const marker = img.querySelector('.tm-marker') as HTMLElement;
    expect(marker.style.left).toBe('98.33333333333333%');
    expect(marker.style.background).toBe('var(--crt)');
    expect(img.querySelector('.tm-guide')).toBeNull();

    fireEvent.pointerMove(img, { clientX: 70 });
    expect(marker.style.left).toBe(`${(120 / 240) * 100}%`);
    expect(img.querySelector('.tm-guide')).not.toBeNull();
    expect(img.getAttribute('title')).toMatch(/^20 ms at /);

    fireEvent.pointerLeave(img);
    expect(marker.style.left).toBe('98.33333333333333%');
    expect(img.querySelector('.tm-guide')).toBeNull();
  });
});

describe('gauge', () => {
  it('says "not measured" without a value', () => {
    render(<Gauge label="CPU" />);
    expect(screen.getByText('CPU: not measured')).toBeInTheDocument();
  });

  it.each([
    [50, 'var(--okt)'],
    [70, 'var(--wn)'],
    [90, 'var(--crt)'],
  ])('colours %i as %s', (value, colour) => {
    render(<Gauge label="CPU" value={value} />);
    expect(screen.getByRole('img', { name: `CPU: ${value}%` }).querySelector('.tm-gauge-fill')).toHaveStyle({ stroke: colour });
  });
});
