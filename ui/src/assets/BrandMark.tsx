/** The brand mark: a magenta ring with a watchful dot, drawn on a dark tile. */
export function BrandMark({ size = 26 }: { size?: number }) {
  return (
    <svg width={size} height={size} viewBox="0 0 64 64" aria-hidden="true" className="brand-mark">
      <rect width="64" height="64" rx="14" fill="#1c1b21" />
      <path
        d="M32 12a20 20 0 1 1-17.3 10"
        fill="none"
        stroke="#ff3a89"
        strokeWidth="7"
        strokeLinecap="round"
      />
      <circle cx="32" cy="32" r="7" fill="#f2eff4" />
    </svg>
  );
}
