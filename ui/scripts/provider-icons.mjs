// Writes one SVG per provider id into src/assets/providers/ from the icon packages in
// node_modules. Run once when a provider or a package version changes; the output is committed.
//   node scripts/provider-icons.mjs
// Licences: simple-icons and @iconify-json/logos are both CC0-1.0. The marks themselves remain
// their owners' trademarks and are used only to name the provider.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import * as simpleIcons from 'simple-icons';
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const logos = require('@iconify-json/logos/icons.json');

const here = path.dirname(fileURLToPath(import.meta.url));
const outDir = path.join(here, '..', 'src', 'assets', 'providers');

// Provider id -> simple-icons export name.
const FROM_SIMPLE = {
  gcp: 'siGooglecloud',
  kubernetes: 'siKubernetes',
  vercel: 'siVercel',
  railway: 'siRailway',
  supabase: 'siSupabase',
  redis: 'siRedis',
  github: 'siGithub',
  gitlab: 'siGitlab',
  datadog: 'siDatadog',
  grafana: 'siGrafana',
  pagerduty: 'siPagerduty',
  sentry: 'siSentry',
  snyk: 'siSnyk',
  terraform: 'siTerraform',
};

// Provider id -> @iconify-json/logos icon, with colour swaps for marks whose dark parts would
// vanish on the dark theme (the owners' reversed variants use white there).
const FROM_LOGOS = {
  aws: { name: 'aws', recolour: { '#252f3e': '#ffffff' } },
  azure: { name: 'microsoft-azure', recolour: {} },
};

// Monochrome marks get their brand colour, or near-white when that colour is too dark to see.
function fillFor(hex) {
  const n = parseInt(hex, 16);
  const [r, g, b] = [(n >> 16) & 255, (n >> 8) & 255, n & 255].map((c) => {
    const s = c / 255;
    return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
  });
  const luminance = 0.2126 * r + 0.7152 * g + 0.0722 * b;
  return luminance < 0.08 ? '#f2eff4' : `#${hex}`;
}

function simpleSvg(icon) {
  return `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><path fill="${fillFor(icon.hex)}" d="${icon.path}"/></svg>\n`;
}

function logosSvg({ name, recolour }) {
  const icon = logos.icons[name];
  if (!icon) throw new Error(`@iconify-json/logos has no icon ${name}`);
  const width = icon.width ?? logos.width ?? 256;
  const height = icon.height ?? logos.height ?? 256;
  let body = icon.body;
  for (const [from, to] of Object.entries(recolour)) body = body.replaceAll(from, to);
  return `<svg xmlns="http://www.w3.org/2000/svg" viewBox="${icon.left ?? 0} ${icon.top ?? 0} ${width} ${height}">${body}</svg>\n`;
}

fs.mkdirSync(outDir, { recursive: true });
for (const [id, exportName] of Object.entries(FROM_SIMPLE)) {
  const icon = simpleIcons[exportName];
  if (!icon) throw new Error(`simple-icons has no ${exportName}`);
  fs.writeFileSync(path.join(outDir, `${id}.svg`), simpleSvg(icon));
}
for (const [id, spec] of Object.entries(FROM_LOGOS)) {
  fs.writeFileSync(path.join(outDir, `${id}.svg`), logosSvg(spec));
}
console.log(
  `wrote ${Object.keys(FROM_SIMPLE).length + Object.keys(FROM_LOGOS).length} icons to ${outDir}`,
);
