/** The dark palette, by the names the style sheets use. */
export const PALETTE: Readonly<Record<string, string>> = {
  '--bg0': '#08080a',
  '--bg1': '#0d0c10',
  '--bg2': '#141318',
  '--bg3': '#1c1b21',
  '--bg4': '#26252c',
  '--ln': 'rgba(240,237,242,.075)',
  '--ln2': 'rgba(240,237,242,.14)',
  '--t1': '#f2eff4',
  '--t2': '#b6b3bf',
  '--t3': '#9893a3',
  '--mg': '#ff3a89',
  '--mgt': '#ff7ab0',
  '--mgbg': 'rgba(255,58,137,.1)',
  '--mgln': 'rgba(255,58,137,.3)',
  '--ok': '#0ca30c',
  '--okt': '#3dbb3d',
  '--okbg': 'rgba(61,187,61,.14)',
  '--wn': '#fab219',
  '--wnbg': 'rgba(250,178,25,.14)',
  '--wnln': 'rgba(250,178,25,.4)',
  '--cr': '#d03b3b',
  '--crt': '#ef7373',
  '--crbg': 'rgba(208,59,59,.16)',
  '--crln': 'rgba(239,115,115,.45)',
  '--on-mg': '#1a0610',
  '--r1': '6px',
  '--r2': '8px',
  '--r3': '12px',
  '--disp': "'Geist', system-ui, sans-serif",
  '--mono': "'Geist Mono', ui-monospace, monospace",
};

/** A palette value for drawings that cannot use the custom property (canvas, SVG attributes). */
export function themeColour(name: string): string {
  const key = name.startsWith('--') ? name : `--${name}`;
  return PALETTE[key] ?? '';
}
