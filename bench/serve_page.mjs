// album serve with a category of 100,000 pictures, measured in headless
// Chromium: the first screen of thumbnails (cold and warm cache), jumps
// through the category, frames while scrolling, and caption edits with the
// save behind them. Not part of bench/run.sh (it needs the browser).
//
//   node bench/serve_page.mjs [build-dir]     (default build)
//
// PICTURES sets the category's size (default 100000).
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';

const require = createRequire(new URL('../tests/browser/package.json', import.meta.url));
const { chromium } = require('playwright-core');
const build = process.argv[2] || 'build';
const album = path.resolve(build, 'bin', 'album');
const size = Number(process.env.PICTURES || 100000);
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'album-serve-bench-'));
const env = { ...process.env, HOME: work, XDG_CONFIG_HOME: path.join(work, 'config'), XDG_CACHE_HOME: path.join(work, 'cache') };
const run = (args) => {
  const r = spawnSync(args[0], args.slice(1), { env, encoding: 'utf8' });
  if (r.status !== 0) throw new Error(`${args.join(' ')}: ${r.stderr}`);
};

// The pictures: links to the twenty demo pictures, so only the folder is big.
run([path.resolve(build, 'bin', 'album-demo-pictures'), path.join(work, 'src')]);
const sources = fs.readdirSync(path.join(work, 'src')).flatMap((d) =>
  fs.readdirSync(path.join(work, 'src', d)).map((f) => path.join(work, 'src', d, f)));
fs.mkdirSync(path.join(work, 'pics'));
for (let i = 0; i < size; i++) fs.symlinkSync(sources[i % sources.length], path.join(work, 'pics', `p${String(i).padStart(7, '0')}.jpg`));
const file = path.join(work, 'big.alb');
run([album, 'new', file]);
run([album, 'add-category', file, 'Everything']);
run([album, 'add-category', file, 'Other']);
run([album, 'add', file, 'Everything', path.join(work, 'pics')]);

const server = spawn(album, ['serve', file], { env, stdio: ['ignore', 'pipe', 'inherit'] });
let out = '';
const address = await new Promise((r) => server.stdout.on('data', (d) => { out += d; const m = out.match(/at (http\S+)/); if (m) r(m[1]); }));
const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'];
if (process.getuid?.() === 0) args.push('--no-sandbox');
const browser = await chromium.launch({ executablePath: process.env.CHROMIUM || '/usr/bin/chromium', args });
const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
const screenLoaded = () => page.waitForFunction(() => {
  const g = document.getElementById('grid').getBoundingClientRect();
  const shown = [...document.querySelectorAll('.cell img')].filter((i) => {
    const r = i.getBoundingClientRect();
    return r.bottom > g.top && r.top < g.bottom;
  });
  return shown.length > 0 && shown.every((i) => i.complete && i.naturalWidth > 0);
}, null, { timeout: 120000, polling: 20 });
const rows = [];
for (const label of ['cold', 'warm']) {
  const t0 = Date.now();
  await page.goto(label === 'cold' ? address : address.replace(/\?.*/, ''));
  await screenLoaded();
  rows.push([`first screen of thumbnails, ${label} cache`, `${Date.now() - t0} ms`]);
}
rows.push(['picture cells in the page', String(await page.$$eval('.cell', (c) => c.length))]);
for (const at of [0.5, 0.9, 0.25]) {
  const t0 = Date.now();
  await page.$eval('#grid', (g, f) => { g.scrollTop = g.scrollHeight * f; }, at);
  await screenLoaded();
  rows.push([`jump to ${at * 100}% and its thumbnails made`, `${Date.now() - t0} ms`]);
}
await page.$eval('#grid', (g) => { g.scrollTop = 0; });
await screenLoaded();
const frames = await page.evaluate(() => new Promise((resolve) => {
  const g = document.getElementById('grid');
  const times = [];
  let last = performance.now();
  const step = (now) => {
    times.push(now - last);
    last = now;
    g.scrollTop += 40;
    if (times.length < 120) requestAnimationFrame(step); else resolve(times);
  };
  requestAnimationFrame(step);
}));
frames.sort((a, b) => a - b);
rows.push(['scrolling, median / 95th percentile frame', `${frames[60].toFixed(1)} / ${frames[114].toFixed(1)} ms`]);
const edits = await page.evaluate(async () => {
  const state = await (await fetch('/api/state')).json();
  const tab = state.tabs[0].id;
  const middle = Math.floor(state.tabs[0].count / 2);
  const id = (await (await fetch(`/api/tabs/${tab}/pictures?from=${middle}&count=1`)).json()).pictures[0].id;
  const out = [];
  for (let i = 0; i < 5; i++) {
    const saved = new Promise((res) => {
      const es = new EventSource('/api/events');
      es.onmessage = (m) => { if (JSON.parse(m.data).host === 'saved') { es.close(); res(performance.now()); } };
    });
    await new Promise((res) => setTimeout(res, 200));
    const t0 = performance.now();
    await fetch(`/api/pictures/${id}/texts`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ caption: `edit ${i}` }) });
    const t1 = performance.now();
    out.push([t1 - t0, (await saved) - t1]);
  }
  // A picture moved out of the big category and back, and the two
  // categories exchanged, each timed to its answer.
  const other = state.tabs[1].id;
  const timed = async (url, body) => {
    const t0 = performance.now();
    const r = await fetch(url, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });
    const answer = await r.json();
    return [performance.now() - t0, answer];
  };
  const [outward, moved] = await timed(`/api/pictures/${id}/move`, { tab: other });
  const [back] = await timed(`/api/pictures/${moved.id}/move`, { tab });
  const [reorder] = await timed(`/api/categories/${other}/move`, { before: tab });
  return { edits: out, outward, back, reorder };
});
const best = (k) => Math.min(...edits.edits.map((e) => e[k])).toFixed(0);
rows.push(['caption edit acknowledged (best of 5)', `${best(0)} ms`]);
rows.push(['edit to its save done (the 50 ms save delay included)', `${best(1)} ms`]);
rows.push(['picture moved out of the category, answered', `${edits.outward.toFixed(0)} ms`]);
rows.push(['picture moved into the category, answered', `${edits.back.toFixed(0)} ms`]);
rows.push(['categories reordered, answered', `${edits.reorder.toFixed(0)} ms`]);
await browser.close();
server.kill('SIGTERM');
await new Promise((r) => server.on('exit', r));
fs.rmSync(work, { recursive: true, force: true });
console.log(`album serve, one category of ${size} pictures`);
for (const [what, value] of rows) console.log(`  ${what.padEnd(48)} ${value}`);
