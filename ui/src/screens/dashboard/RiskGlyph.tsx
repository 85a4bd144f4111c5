import { memo } from 'react';
import type { Risk } from './logic';

/**
 * The risk of a proposed fix at a glance: an octagon for high, a rounded square for medium and an
 * upward triangle for low, outlined in the risk's colour over a faint fill of it.
 */
export const RiskGlyph = memo(function RiskGlyph({
  risk,
  size = 18,
}: {
  risk: Risk;
  size?: number;
}) {
  return (
    <svg
      className={`db-glyph db-glyph-${risk}`}
      viewBox="0 0 24 24"
      width={size}
      height={size}
      aria-hidden="true"
      data-risk={risk}
    >
      {risk === 'high' ? (
        <polygon points="15.64,3.22 20.78,8.36 20.78,15.64 15.64,20.78 8.36,20.78 3.22,15.64 3.22,8.36 8.36,3.22" />
      ) : risk === 'low' ? (
        <polygon points="12,3.5 21,19.5 3,19.5" />
      ) : (
        <rect x="4.5" y="4.5" width="15" height="15" rx="2.5" />
      )}
    </svg>
  );
});
