// album serve's memory over many edits, as the page makes them: each edit
// a caption change, a category added, renamed and removed every tenth, the
// state and the edited category's pictures read again after each, with two
// event streams open. The album itself does not grow (fifty captions of
// one length taken in turn, as the album's dictionary keeps every text it
// was given; no category kept) and every picture is listed once before the
// first figure, so what grows is the server's own. Prints the server's resident memory after 10 edits and
// after each further step. Not part of bench/run.sh.
//
//   node bench/serve_memory.mjs [build-dir]     (default build)
//
// PICTURES sets the category's size (default 2000), EDITS the last step
// (default 1000).
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';

const build = process.argv[2] || 'build';
const album = path.resolve(build, 'bin', 'album');
const size = Number(process.env.PICTURES || 2000);
const lastStep = Number(process.env.EDITS || 1000);
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'album-serve-memory-'));
const env = { ...process.env, HOME: work, XDG_CONFIG_HOME: path.join(work, 'config'), XDG_CACHE_HOME: path.join(work, 'cache') };
const run = (args) => {
  const r = spawnSync(args[0], args.slice(1), { env, encoding: 'utf8' });
  if (r.status !== 0) throw new Error(`${args.join(' ')}: ${r.stderr}`);
};

run([path.resolve(build, 'bin', 'album-demo-pictures'), path.join(work, 'src')]);
const sources = fs.readdirSync(path.join(work, 'src')).flatMap((d) =>
  fs.readdirSync(path.join(work, 'src', d)).map((f) => path.join(work, 'src', d, f)));
fs.mkdirSync(path.join(work, 'pics'));
for (let i = 0; i < size; i++) fs.symlinkSync(sources[i % sources.length], path.join(work, 'pics', `p${String(i).padStart(6, '0')}.jpg`));
const file = path.join(work, 'edited.alb');
run([album, 'new', file]);
run([album, 'add-category', file, 'Everything']);
run([album, 'add', file, 'Everything', path.join(work, 'pics')]);

const server = spawn(album, ['serve', file], { env, stdio: ['ignore', 'pipe', 'inherit'] });
let out = '';
const address = await new Promise((r) => server.stdout.on('data', (d) => { out += d; const m = out.match(/at (http\S+)/); if (m) r(m[1]); }));
const url = new URL(address);
const token = url.searchParams.get('token');
const agent = new http.Agent({ keepAlive: true, maxSockets: 4 });
const call = (method, where, body) => new Promise((resolve, reject) => {
  const data = body === undefined ? undefined : JSON.stringify(body);
  const headers = { 'X-Album-Token': token };
  if (data !== undefined) { headers['Content-Type'] = 'application/json'; headers['Content-Length'] = Buffer.byteLength(data); }
  const req = http.request({ host: url.hostname, port: url.port, path: where, method, headers, agent }, (res) => {
    let text = '';
    res.setEncoding('utf8');
    res.on('data', (c) => { text += c; });
    res.on('end', () => (res.statusCode < 300 ? resolve(JSON.parse(text)) : reject(new Error(`${where}: ${res.statusCode} ${text}`))));
  });
  req.on('error', reject);
  if (data !== undefined) req.write(data);
  req.end();
});
const streams = [0, 1].map(() => http.get({ host: url.hostname, port: url.port, path: '/api/events', headers: { 'X-Album-Token': token } }, (res) => res.resume()));

const rss = () => Number(fs.readFileSync(`/proc/${server.pid}/status`, 'utf8').match(/VmRSS:\s+(\d+)/)[1]) / 1024;
const state = await call('GET', '/api/state');
const tab = state.tabs[0].id;
const pictures = (await call('GET', `/api/tabs/${tab}/pictures?from=0&count=200`)).pictures;
// Every picture listed once first: what listing loads of each picture is
// the album's, once, not growth.
for (let from = 0; from < size; from += 200) await call('GET', `/api/tabs/${tab}/pictures?from=${from}&count=200`);
let done = 0;
const edit = async () => {
  const picture = pictures[done % pictures.length].id;
  await call('POST', `/api/pictures/${picture}/texts`, { caption: `edit ${String(done % 50).padStart(6, '0')} `.repeat(20) });
  if (done % 10 === 0) {
    const added = await call('POST', '/api/categories', { name: `Step ${done}` });
    await call('POST', `/api/categories/${added.id}/rename`, { name: `Step ${done} renamed` });
    await call('POST', `/api/categories/${added.id}/remove`, {});
  }
  await call('GET', '/api/state');
  await call('GET', `/api/tabs/${tab}/pictures?from=${(done * 37) % size}&count=200`);
  done++;
};
const rows = [];
for (const step of [10, 100, 300, 1000, lastStep].filter((s, i, a) => s <= lastStep && a.indexOf(s) === i)) {
  while (done < step) await edit();
  // The last save behind the edits is part of the figure.
  await new Promise((r) => setTimeout(r, 2000));
  rows.push([step, rss()]);
}
for (const s of streams) s.destroy();
server.kill('SIGTERM');
await new Promise((r) => server.on('exit', r));
agent.destroy();
fs.rmSync(work, { recursive: true, force: true });
console.log(`album serve, one category of ${size} pictures: resident memory after edits`);
for (const [step, mib] of rows) console.log(`  after ${String(step).padStart(5)} edits  ${mib.toFixed(1).padStart(7)} MiB  (${((mib / rows[0][1] - 1) * 100).toFixed(1)} % over 10 edits)`);
