// Reads the logs bench/run-all.sh kept and prints one line per figure: the value, its goal and,
// where there is one, its ratio to its anchor.
//
//   node bench/summarize.mjs LOG_DIR
import fs from 'node:fs';
import path from 'node:path';

const dir = process.argv[2];
if (!dir) {
  console.error('usage: node bench/summarize.mjs LOG_DIR');
  process.exit(2);
}

const lines = [];
function figure(bench, name, value, unit, goal = 'none set', anchor) {
  let text = `${bench.padEnd(22)} ${name.padEnd(44)} ${String(value).padStart(9)} ${unit.padEnd(4)} goal ${goal}`;
  if (anchor && anchor.value > 0) {
    text += `; ${(value / anchor.value).toFixed(2)}× ${anchor.name} (${anchor.value}${unit ? ` ${unit}` : ''})`;
  }
  lines.push(text);
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const read = (name) => {
  const file = path.join(dir, `${name}.log`);
  return fs.existsSync(file) ? fs.readFileSync(file, 'utf8') : null;
};
const jsonLines = (text) =>
  text
    .split('\n')
    .filter((l) => l.startsWith('{'))
    .map((l) => {
      try {
        return JSON.parse(l);
      } catch {
        return null;
      }
    })
    .filter(Boolean);

// The layout's figures measured before this machine's current options, where a run has none.
const LAYOUT_FORMER = { 1000: 208_000 };
const LAYOUT_GOAL = { 300: 1500, 1000: 10_000 };

for (const name of ['layout-300-chromium', 'layout-300-webkit', 'layout-1000-chromium', 'layout-1000-webkit']) {
  const text = read(name);
  if (text === null) continue;
  const summaries = {};
  const re =
    /^summary \((\w+), ([^)]+)\): (\d+) nodes .*?layout median (\d+) ms .*?longest main-thread task (\d+) ms; longest timer gap (\d+) ms;(?: second visit without layout ([^;]+);)?.*?crossings (\d+); load ([\d.]+)/gm;
  for (const m of text.matchAll(re)) {
    summaries[m[2]] = { nodes: +m[3], ms: +m[4], task: +m[5], gap: +m[6], revisit: m[7], crossings: +m[8], load: m[9] };
  }
  const now = summaries.current;
  if (!now) {
    lines.push(`${name.padEnd(22)} no result (see ${name}.log)`);
    continue;
  }
  const before = summaries.before;
  const anchor = before
    ? { name: 'former options, same run', value: before.ms }
    : LAYOUT_FORMER[now.nodes] && { name: 'former options, issue figure', value: LAYOUT_FORMER[now.nodes] };
  figure(name, `layout (load ${now.load})`, now.ms, 'ms', `< ${LAYOUT_GOAL[now.nodes] ?? '?'} ms`, anchor);
  if (name.endsWith('chromium')) figure(name, 'longest main-thread task', now.task, 'ms', '< 50 ms');
  figure(name, 'longest main-thread timer gap', now.gap, 'ms', '< 50 ms');
  if (now.revisit !== undefined) {
    const revisit = /^([\d.]+) ms$/.exec(now.revisit);
    if (revisit) figure(name, 'second visit: positions without a layout', +revisit[1], 'ms', 'no layout');
    else lines.push(`${name.padEnd(22)} ${'second visit: positions without a layout'.padEnd(44)} ${now.revisit}; goal no layout`);
  }
  figure(name, 'link crossings', now.crossings, '', 'none set', before && { name: 'former options', value: before.crossings });
}

for (const name of ['draw-1000-chromium', 'draw-1000-webkit']) {
  const text = read(name);
  if (text === null) continue;
  const ways = {};
  const re =
    /^draw \((\w+), ([^)]+)\): (\d+) nodes, first draw (\d+) ms, all nodes drawn (\d+) ms .*?longest main-thread task (\d+) ms; longest timer gap (\d+) ms;.*?load ([\d.]+)/gm;
  for (const m of text.matchAll(re)) {
    (ways[m[2]] ??= []).push({ nodes: +m[3], first: +m[4], all: +m[5], task: +m[6], gap: +m[7], load: m[8] });
  }
  const now = ways['visible only, in slices'];
  const whole = ways['visible only, in one go'];
  if (!now) {
    lines.push(`${name.padEnd(22)} no result (see ${name}.log)`);
    continue;
  }
  const of = (rows, key) => rows && median(rows.map((r) => r[key]));
  const anchor = (key) => whole && { name: 'in one go, same run', value: of(whole, key) };
  figure(name, `first nodes shown (load ${now[0].load})`, of(now, 'first'), 'ms', 'none set', anchor('first'));
  figure(name, `all ${now[0].nodes} nodes drawn`, of(now, 'all'), 'ms', 'none set', anchor('all'));
  if (name.endsWith('chromium')) figure(name, 'draw: longest main-thread task', of(now, 'task'), 'ms', '< 50 ms', anchor('task'));
  figure(name, 'draw: longest main-thread timer gap', of(now, 'gap'), 'ms', '< 50 ms', anchor('gap'));
}

for (const name of ['ask-answer', 'ask-answer-webkit']) {
  const text = read(name);
  if (text === null) continue;
  const m = /^summary \((\w+)\).*?median ([\d.]+) ms.*?load ([\d.]+)/m.exec(text);
  if (m) figure(name, `answer parse + draw, median (load ${m[3]})`, +m[2], 'ms', '< 16 ms');
  else lines.push(`${name.padEnd(22)} no result (see ${name}.log)`);
}

{
  const text = read('dashboard');
  if (text !== null) {
    const rows = jsonLines(text).filter((j) => j.browser);
    if (!rows.length) lines.push(`${'dashboard'.padEnd(22)} no result (see dashboard.log)`);
    for (const r of rows) {
      figure('dashboard', `${r.browser} first draw, ${r.services} services`, r.firstDrawMs?.median, 'ms');
      figure('dashboard', `${r.browser} first draw, main-thread CPU`, r.firstDrawCpuMs?.median, 'ms', '< 500 ms');
      figure('dashboard', `${r.browser} poll update, main-thread CPU`, r.pollUpdateCpuMs?.median, 'ms', '< 16 ms');
      figure('dashboard', `${r.browser} live message, main-thread CPU`, r.liveMessageCpuMs?.median, 'ms', '< 16 ms');
    }
  }
}

{
  const text = read('clients-overview');
  if (text !== null) {
    const rows = jsonLines(text);
    const first = rows.find((j) => j.firstDrawMedianMs !== undefined);
    const steady = rows.find((j) => j.steady)?.steady;
    if (!first || !steady) lines.push(`${'clients-overview'.padEnd(22)} no result (see clients-overview.log)`);
    else {
      figure('clients-overview', `first draw, ${first.projects} projects answered`, first.firstDrawMedianMs, 'ms');
      figure('clients-overview', 'first draw, main-thread CPU', first.firstDrawCpuMedianMs, 'ms');
      figure('clients-overview', 'polling round (15 s), main-thread CPU', steady.cpuPerRoundMs, 'ms');
      const peak = Math.max(steady.peakInFlight, ...rows.filter((j) => j.run !== undefined).map((j) => j.peakInFlight));
      figure('clients-overview', 'requests in flight, most at once', peak, '', '<= 4');
    }
  }
}

{
  const text = read('telemetry-merge');
  const r = text && jsonLines(text).find((j) => j.merge_ms);
  if (r) {
    figure('telemetry-merge', 'merge, median', r.merge_ms.p50, 'ms');
    figure('telemetry-merge', 'merge + redraw, median', r.merge_and_render_ms.p50, 'ms');
  } else if (text !== null) lines.push(`${'telemetry-merge'.padEnd(22)} no result (see telemetry-merge.log)`);
}

{
  const text = read('ui-startup');
  if (text !== null) {
    for (const m of text.matchAll(/^([a-z ()]+?):\s+median (\d+) ms/gm)) figure('ui-startup', m[1].trim(), +m[2], 'ms');
    for (const m of text.matchAll(/^(\S+\.(?:js|css)): .*?([\d.]+) ?KB gzip/gm)) figure('ui-startup', `${m[1]} gzip`, +m[2], 'KB');
  }
}

{
  const text = read('devcore-write-latency');
  if (text !== null) {
    for (const m of text.matchAll(/^\((a|b)\) ([^:]+):.*?p50 ([\d.]+) ms/gm)) figure('devcore-write', `${m[2]}, p50`, +m[3], 'ms');
    const rate = /([\d.]+) changes\/s/.exec(text);
    if (rate) figure('devcore-write', 'parallel changes per second', +rate[1], '/s');
  }
}

{
  const text = read('bridge-roundtrip');
  if (text !== null) {
    for (const m of text.matchAll(/^(\S.*?)\s+mean ([\d.]+) ms\s+max (\d+) ms/gm)) figure('bridge-roundtrip', `${m[1]} mean`, +m[2], 'ms');
  }
}

{
  const text = read('shell-vs-minibrowser');
  if (text !== null) {
    const of = (who) =>
      [...text.matchAll(new RegExp(`^${who}\\s+first-paint=(\\d+)ms rss=([\\d.]+)MiB pss=([\\d.]+)MiB`, 'gm'))].map((m) => ({
        paint: +m[1],
        rss: +m[2],
        pss: +m[3],
      }));
    const shell = of('tovra');
    const mini = of('minibrowser');
    if (shell.length && mini.length) {
      for (const [key, label, unit, goal] of [
        ['paint', 'first paint', 'ms', 'none set'],
        ['rss', 'memory at rest, RSS', 'MiB', '≤ 1.00× MiniBrowser'],
        ['pss', 'memory at rest, PSS', 'MiB', '≤ 1.00× MiniBrowser'],
      ]) {
        figure('shell', `${label}, median of ${shell.length}`, median(shell.map((r) => r[key])), unit, goal, {
          name: 'MiniBrowser',
          value: median(mini.map((r) => r[key])),
        });
      }
    } else lines.push(`${'shell'.padEnd(22)} no result (see shell-vs-minibrowser.log)`);
  }
}

{
  const text = read('shell-keeper');
  if (text !== null) {
    for (const m of text.matchAll(/^run \d+ (\S+)\s+keeper rss=([\d.]+)MiB pss=([\d.]+)MiB/gm)) {
      figure('shell-keeper', `keeper PSS (${m[1]})`, +m[3], 'MiB');
    }
  }
}

for (const file of fs.readdirSync(dir).filter((f) => f.endsWith('.log'))) {
  if (/^FAILED/m.test(fs.readFileSync(path.join(dir, file), 'utf8'))) lines.push(`${file.replace(/\.log$/, '').padEnd(22)} FAILED (see ${file})`);
}
console.log(lines.join('\n'));
