// Writes the brand mark as a standalone SVG file for the app icons. It renders the web UI's own
// BrandMark component, so the icon a launcher shows is always the mark the window shows.
//
//   node packaging/icons/brand-mark-svg.mjs <ui folder> <output.svg>
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';

const [uiDir, out] = process.argv.slice(2);
if (!uiDir || !out) {
  console.error('usage: brand-mark-svg.mjs <ui folder> <output.svg>');
  process.exit(2);
}
// TypeScript and React come from the web UI's own dependencies.
const uiRequire = createRequire(path.resolve(uiDir, 'package.json'));
const ts = uiRequire('typescript');
const React = uiRequire('react');
const { renderToStaticMarkup } = uiRequire('react-dom/server');

const source = fs.readFileSync(path.resolve(uiDir, 'src/assets/BrandMark.tsx'), 'utf8');
const { outputText } = ts.transpileModule(source, {
  compilerOptions: {
    jsx: ts.JsxEmit.ReactJSX,
    module: ts.ModuleKind.CommonJS,
    target: ts.ScriptTarget.ES2022,
  },
});
const mod = { exports: {} };
new Function('module', 'exports', 'require', outputText)(mod, mod.exports, uiRequire);
if (typeof mod.exports.BrandMark !== 'function') {
  console.error('brand-mark-svg: BrandMark.tsx no longer exports BrandMark');
  process.exit(1);
}

const markup = renderToStaticMarkup(React.createElement(mod.exports.BrandMark, { size: 512 }));
if (!markup.startsWith('<svg ')) {
  console.error(`brand-mark-svg: BrandMark renders no <svg> root: ${markup.slice(0, 80)}`);
  process.exit(1);
}
// A file of its own needs the namespace; the page's class and accessibility hint mean nothing there.
const svg = markup
  .replace(/^<svg /, '<svg xmlns="http://www.w3.org/2000/svg" ')
  .replace(/ (aria-hidden|class)="[^"]*"/, '')
  .replace(/ (aria-hidden|class)="[^"]*"/, '');
fs.mkdirSync(path.dirname(path.resolve(out)), { recursive: true });
fs.writeFileSync(out, `${svg}\n`);
