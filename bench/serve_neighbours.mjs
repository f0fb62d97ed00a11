// album serve's answers while neighbours hold it: the time of the page's
// /api/state alone, then with 1,000 connections sending a header byte
// every two seconds and 200 pages holding event streams, then with 2,000
// such connections (past the number of connections allowed to wait for
// their headers). Not part of bench/run.sh.
//
//   node bench/serve_neighbours.mjs [build-dir]     (default build)
//
// Each figure is the median and the slowest of 40 requests, one at a time.
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';

const build = process.argv[2] || 'build';
const album = path.resolve(build, 'bin', 'album');
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'album-serve-neighbours-'));
const env = { ...process.env, HOME: work, XDG_CONFIG_HOME: path.join(work, 'config'), XDG_CACHE_HOME: path.join(work, 'cache') };
const run = (args) => {
  const r = spawnSync(args[0], args.slice(1), { env, encoding: 'utf8' });
  if (r.status !== 0) throw new Error(`${args.join(' ')}: ${r.stderr}`);
};
run([path.resolve(build, 'bin', 'album-demo-pictures'), path.join(work, 'src')]);
const file = path.join(work, 'held.alb');
run([album, 'new', file]);
run([album, 'add-category', file, 'Beach']);
run([album, 'add', file, 'Beach', path.join(work, 'src'), '--recursive']);

const server = spawn(album, ['serve', file], { env, stdio: ['ignore', 'pipe', 'inherit'] });
let out = '';
const address = await new Promise((r) => server.stdout.on('data', (d) => { out += d; const m = out.match(/at (http\S+)/); if (m) r(m[1]); }));
const url = new URL(address);
const port = Number(url.port);
const token = url.searchParams.get('token');
const head = (line) => `${line} HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nX-Album-Token: ${token}\r\n`;

// One request on a connection of its own; its time to the close.
const timed = () => new Promise((resolve, reject) => {
  const t0 = process.hrtime.bigint();
  const s = net.connect(port, '127.0.0.1', () => s.write(head('GET /api/state') + 'Connection: close\r\n\r\n'));
  let text = '';
  s.on('data', (d) => { text += d; });
  s.on('end', () => (text.startsWith('HTTP/1.1 200') ? resolve(Number(process.hrtime.bigint() - t0) / 1e6) : reject(new Error(text.slice(0, 80)))));
  s.on('error', reject);
  // A request not answered in 10 s counts as never answered.
  s.setTimeout(10000, () => { s.destroy(); resolve(Infinity); });
});
const measure = async (label) => {
  const times = [];
  for (let i = 0; i < 40; i++) {
    times.push(await timed());
    if (times.at(-1) === Infinity) break;  // not 40 times 10 s
  }
  while (times.length < 40) times.push(Infinity);
  times.sort((a, b) => a - b);
  const shown = (t) => (t === Infinity ? 'none in 10 s' : `${t.toFixed(1)} ms`);
  rows.push([label, `${shown(times[20])} / ${shown(times[39])}`]);
};
const open = (n, first) => Promise.all(Array.from({ length: n }, () => new Promise((resolve) => {
  const s = net.connect(port, '127.0.0.1', () => { s.write(first); resolve(s); });
  s.on('error', () => {});
  s.on('end', () => { s.cut = true; });
  s.resume();
})));

const rows = [];
await measure('alone');
const streams = await open(200, head('GET /api/events') + '\r\n');
let slow = await open(1000, 'G');
let byte = 0;
const trickle = setInterval(() => { for (const s of slow) s.write('ET / HTTP/1.1\r\nX: '[byte % 18] ?? 'a'); byte++; }, 2000);
await measure('1,000 slow connections, 200 streams');
slow = slow.concat(await open(1000, 'G'));
await measure('2,000 slow connections, 200 streams');
await new Promise((r) => setTimeout(r, 500));
const cut = slow.filter((s) => s.cut).length;
clearInterval(trickle);
for (const s of [...streams, ...slow]) s.destroy();
server.kill('SIGTERM');
await new Promise((r) => server.on('exit', r));
fs.rmSync(work, { recursive: true, force: true });
console.log('album serve, /api/state answered (median / slowest of 40)');
for (const [what, value] of rows) console.log(`  ${what.padEnd(40)} ${value}`);
console.log(`  slow connections the server had closed by then: ${cut} of ${slow.length}`);
