/** The brand mark: a magenta ring with a watchful dot, drawn on a dark tile. */
export function BrandMark({ size = 26 }: { size?: number }) {
  return (
    <svg width={size} height={size} viewBox="0 0 64 64" aria-hidden="true" className="brand-mark">
      <rect width="64" height="64" rx="14" style={{ fill: 'var(--bg3)' }} />
      <path
        d="M32 12a20 20 0 1 1-17.3 10"
        fill="none"
        style={{ stroke: 'var(--mg)' }}
        strokeWidth="7"
        strokeLinecap="round"
      />
      <circle cx="32" cy="32" r="7" style={{ fill: 'var(--t1)' }} />
    </svg>
  );
}
