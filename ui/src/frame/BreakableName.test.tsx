import { render } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { BreakableName, nameParts } from './BreakableName';

describe('names that break after their separators', () => {
  it.each([
    ['api.acme.example/health', ['api.', 'acme.', 'example/', 'health']],
    ['fleet-0010/*', ['fleet-', '0010/', '*']],
    ['redis://cache_1:6379', ['redis:', '/', '/', 'cache_', '1:', '6379']],
    ['ops@example', ['ops@', 'example']],
    ['.env.', ['.', 'env.']],
    ['checkout', ['checkout']],
    ['', []],
  ])('%s', (name, parts) => {
    expect(nameParts(name)).toEqual(parts);
    expect(nameParts(name).join('')).toBe(name);
  });

  it('draws the whole name, isolated, with a break hint between pieces', () => {
    const { container } = render(<BreakableName name={'\u202Eevil.example/x'} />);
    const bdi = container.querySelector('bdi')!;
    expect(bdi.textContent).toBe('\u202Eevil.example/x');
    expect(bdi.querySelectorAll('wbr')).toHaveLength(2);
  });
});
