#!/usr/bin/env node
// Writes the Debian package's copyright file (machine-readable format 1.0): Tovra's own terms,
// then one paragraph per third-party package the install carries: the web UI's production
// dependencies (bundled into the shell and the core's ui folder), the development core's, and the
// Node.js runtime when it is shipped. Read from the installed npm trees, so it follows the locks;
// a license it has no text for stops the build rather than shipping an incomplete file.
//
//   node copyright.mjs <out> <repository root> <maintainer> <year> [--devcore] [--node]
import { execFileSync } from 'node:child_process';
import { readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join, relative } from 'node:path';

const [out, root, maintainer, year, ...flags] = process.argv.slice(2);
const withDevcore = flags.includes('--devcore');
const withNode = flags.includes('--node');

// SPDX expressions of npm to the license names of the copyright format.
const NAMES = {
  MIT: 'Expat',
  ISC: 'ISC',
  'BSD-3-Clause': 'BSD-3-clause',
  'Apache-2.0': 'Apache-2.0',
  'OFL-1.1': 'OFL-1.1',
  'EPL-2.0': 'EPL-2.0',
  'EPL-2.0 OR GPL-3.0-or-later': 'EPL-2.0 or GPL-3+',
};

const TEXTS = {
  'Halvik-proprietary': `Copyright Halvik. All rights reserved. Use is governed by the terms Halvik
grants with Tovra desktop.`,
  Expat: `Permission is hereby granted, free of charge, to any person obtaining a copy of this software
and associated documentation files (the "Software"), to deal in the Software without restriction,
including without limitation the rights to use, copy, modify, merge, publish, distribute,
sublicense, and/or sell copies of the Software, and to permit persons to whom the Software is
furnished to do so, subject to the following conditions:

The above copyright notice and this permission notice shall be included in all copies or
substantial portions of the Software.

THE SOFTWARE IS PROVIDED "AS IS", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR IMPLIED, INCLUDING BUT
NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY, FITNESS FOR A PARTICULAR PURPOSE AND
NONINFRINGEMENT. IN NO EVENT SHALL THE AUTHORS OR COPYRIGHT HOLDERS BE LIABLE FOR ANY CLAIM, DAMAGES
OR OTHER LIABILITY, WHETHER IN AN ACTION OF CONTRACT, TORT OR OTHERWISE, ARISING FROM, OUT OF OR IN
CONNECTION WITH THE SOFTWARE OR THE USE OR OTHER DEALINGS IN THE SOFTWARE.`,
  ISC: `Permission to use, copy, modify, and/or distribute this software for any purpose with or
without fee is hereby granted, provided that the above copyright notice and this permission notice
appear in all copies.

THE SOFTWARE IS PROVIDED "AS IS" AND THE AUTHOR DISCLAIMS ALL WARRANTIES WITH REGARD TO THIS
SOFTWARE INCLUDING ALL IMPLIED WARRANTIES OF MERCHANTABILITY AND FITNESS. IN NO EVENT SHALL THE
AUTHOR BE LIABLE FOR ANY SPECIAL, DIRECT, INDIRECT, OR CONSEQUENTIAL DAMAGES OR ANY DAMAGES
WHATSOEVER RESULTING FROM LOSS OF USE, DATA OR PROFITS, WHETHER IN AN ACTION OF CONTRACT,
NEGLIGENCE OR OTHER TORTIOUS ACTION, ARISING OUT OF OR IN CONNECTION WITH THE USE OR PERFORMANCE OF
THIS SOFTWARE.`,
  'BSD-3-clause': `Redistribution and use in source and binary forms, with or without modification, are permitted
provided that the following conditions are met:

1. Redistributions of source code must retain the above copyright notice, this list of conditions
   and the following disclaimer.
2. Redistributions in binary form must reproduce the above copyright notice, this list of
   conditions and the following disclaimer in the documentation and/or other materials provided
   with the distribution.
3. Neither the name of the copyright holder nor the names of its contributors may be used to
   endorse or promote products derived from this software without specific prior written
   permission.

THIS SOFTWARE IS PROVIDED BY THE COPYRIGHT HOLDERS AND CONTRIBUTORS "AS IS" AND ANY EXPRESS OR
IMPLIED WARRANTIES, INCLUDING, BUT NOT LIMITED TO, THE IMPLIED WARRANTIES OF MERCHANTABILITY AND
FITNESS FOR A PARTICULAR PURPOSE ARE DISCLAIMED. IN NO EVENT SHALL THE COPYRIGHT HOLDER OR
CONTRIBUTORS BE LIABLE FOR ANY DIRECT, INDIRECT, INCIDENTAL, SPECIAL, EXEMPLARY, OR CONSEQUENTIAL
DAMAGES (INCLUDING, BUT NOT LIMITED TO, PROCUREMENT OF SUBSTITUTE GOODS OR SERVICES; LOSS OF USE,
DATA, OR PROFITS; OR BUSINESS INTERRUPTION) HOWEVER CAUSED AND ON ANY THEORY OF LIABILITY, WHETHER
IN CONTRACT, STRICT LIABILITY, OR TORT (INCLUDING NEGLIGENCE OR OTHERWISE) ARISING IN ANY WAY OUT
OF THE USE OF THIS SOFTWARE, EVEN IF ADVISED OF THE POSSIBILITY OF SUCH DAMAGE.`,
  'Apache-2.0': `On Debian systems, the complete text of the Apache License, Version 2.0 can be found in
"/usr/share/common-licenses/Apache-2.0".`,
  'GPL-3+': `This program is free software: you can redistribute it and/or modify it under the terms of the
GNU General Public License as published by the Free Software Foundation, either version 3 of the
License, or (at your option) any later version.

On Debian systems, the complete text of the GNU General Public License version 3 can be found in
"/usr/share/common-licenses/GPL-3".`,
};
// Licenses whose whole text Debian does not carry: taken from the package that uses it.
const FROM_PACKAGE = {
  'OFL-1.1': (text) => text.slice(text.indexOf('This Font Software is licensed')),
  'EPL-2.0': (text) => text,
};

function licenseFile(dir) {
  const name = readdirSync(dir).find((f) => /^(licen[cs]e|copying)(\.(md|txt))?$/i.test(f));
  return name ? readFileSync(join(dir, name), 'utf8') : '';
}

/** The production packages of the npm project in `folder`, as {dir, name, license, text}. */
function packagesOf(folder) {
  const parseable = execFileSync('npm', ['ls', '--omit=dev', '--all', '--parseable'], {
    cwd: join(root, folder),
    encoding: 'utf8',
  });
  const seen = new Set();
  return parseable
    .trim()
    .split('\n')
    .slice(1)
    .filter((dir) => !seen.has(dir) && seen.add(dir))
    .map((dir) => {
      const pkg = JSON.parse(readFileSync(join(dir, 'package.json'), 'utf8'));
      const license = NAMES[pkg.license];
      if (!license) throw new Error(`${pkg.name}: no copyright text for license ${JSON.stringify(pkg.license)}`);
      return { dir: relative(root, dir), name: pkg.name, license, text: licenseFile(dir), author: pkg.author };
    });
}

function holders({ name, text, author }) {
  const lines = text
    .split('\n')
    .map((l) => l.trim())
    // "Copyright (c) …", "Copyright © …" or "Copyright 2024 …"; not the word inside license terms.
    .filter((l) => /^copyright\s*(\(c\)|©|\d{4})/i.test(l))
    .map((l) => l.replace(/^copyright\s*(\(c\)|©)?\s*/i, '').trim())
    .filter(Boolean);
  if (lines.length) return [...new Set(lines)];
  const who = typeof author === 'string' ? author : author?.name;
  return [who || `the authors of ${name}`];
}

// Continuation lines of a field: indented by one space, blank lines as " .".
const block = (text) =>
  text
    .trimEnd()
    .split('\n')
    .map((l) => (l.trim() === '' ? ' .' : ` ${l.trimEnd()}`))
    .join('\n');

const paragraphs = [
  `Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: Tovra desktop
Upstream-Contact: ${maintainer}
Comment: The web UI is built into the shell and into the core's ui folder; the packages of
 ui/node_modules below are the parts of it from the npm registry.`,
  `Files: *
Copyright: ${year} Halvik
License: Halvik-proprietary`,
];
const used = new Map();
const packages = [...packagesOf('ui'), ...(withDevcore ? packagesOf('devcore') : [])];
for (const p of packages) {
  paragraphs.push(`Files: ${p.dir}/*
Copyright: ${holders(p).join('\n ')}
License: ${p.license}`);
  for (const name of p.license.split(' or ')) if (!used.has(name)) used.set(name, p);
}
if (withNode) {
  paragraphs.push(`Files: lib/com.halvik.tovra/node
Copyright: Node.js contributors
License: Expat
Comment: The Node.js runtime the development core runs on. It carries third-party parts under
 their own licenses, listed in the LICENSE file of its release.`);
  if (!used.has('Expat')) used.set('Expat', null);
}
paragraphs.push(`License: Halvik-proprietary\n${block(TEXTS['Halvik-proprietary'])}`);
for (const [name, p] of used) {
  let text = TEXTS[name];
  if (!text && FROM_PACKAGE[name] && p) text = FROM_PACKAGE[name](p.text);
  if (!text?.trim()) throw new Error(`no text for license ${name} (of ${p?.name})`);
  paragraphs.push(`License: ${name}\n${block(text)}`);
}
writeFileSync(out, `${paragraphs.join('\n\n')}\n`);
