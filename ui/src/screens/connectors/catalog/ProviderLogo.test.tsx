import { render } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { ProviderLogo, logoUrl } from './ProviderLogo';
import { PROVIDER_GUIDE } from './guide';

const WITHOUT_MARK = ['runpod', 'uptimerobot', 'gitleaks'];

describe('provider logos', () => {
  it('has a mark for every guide provider except those no icon set carries', () => {
    const missing = Object.keys(PROVIDER_GUIDE).filter((id) => !logoUrl(id));
    expect(missing.sort()).toEqual([...WITHOUT_MARK].sort());
  });

  it.each([32, 24, 42])('draws a mark as a %dpx square image with empty alt text', (size) => {
    const { container } = render(<ProviderLogo id="kubernetes" size={size} />);
    const img = container.querySelector('img')!;
    expect(img.getAttribute('alt')).toBe('');
    expect(img.getAttribute('width')).toBe(String(size));
    expect(img.getAttribute('height')).toBe(String(size));
    expect(img.getAttribute('src')).toMatch(/kubernetes.*\.svg/);
  });

  it.each(['gitleaks', 'pingdom', 'constructor'])(
    'falls back to the plug icon, hidden from assistive technology, for %s',
    (id) => {
      const { container } = render(<ProviderLogo id={id} />);
      expect(container.querySelector('img')).toBeNull();
      const svg = container.querySelector('svg')!;
      expect(svg.getAttribute('aria-hidden')).toBe('true');
      expect(svg.getAttribute('width')).toBe('22');
    },
  );
});
