// album serve in a real browser: headless Chromium from the system, driven
// by playwright-core. A user opens an album, adds a category, drags it into
// place, captions a picture, drags a picture to another category, searches,
// steps to the next match, walks the tabs with the keyboard and prints;
// then renames, sorts and removes categories, adds a folder of the
// server's disk, pages through the grid with the keys, removes pictures and
// merges another album; a second window follows along, also when edits are
// typed in a terminal meanwhile. Then the album file is read back through
// the album command.
//
//   ALBUM_TEST_BIN_DIR=build/bin node tests/browser/serve.test.mjs
//
// SCREENSHOT_DIR keeps the screenshots there (default: the test's folder).
import assert from 'node:assert/strict';
import { spawn, spawnSync, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';

const bin = process.env.ALBUM_TEST_BIN_DIR;
assert.ok(bin, 'ALBUM_TEST_BIN_DIR is not set');
const album = path.join(bin, 'album');
assert.ok(fs.existsSync(album), `${album} is not built`);

function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const dir of (process.env.PATH || '').split(':')) {
    for (const name of ['chromium', 'chromium-browser']) {
      const candidate = path.join(dir, name);
      if (fs.existsSync(candidate)) return candidate;
    }
  }
  throw new Error('no chromium on PATH (set CHROMIUM)');
}

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'album-serve-browser-'));
const shots = process.env.SCREENSHOT_DIR || work;
const env = {
  ...process.env,
  HOME: work,
  XDG_CONFIG_HOME: path.join(work, 'config'),
  XDG_CACHE_HOME: path.join(work, 'cache'),
  XDG_RUNTIME_DIR: path.join(work, 'run'),
};
fs.mkdirSync(env.XDG_RUNTIME_DIR, { mode: 0o700 });

function run(args) {
  const r = spawnSync(album, args, { env, encoding: 'utf8' });
  assert.equal(r.status, 0, `album ${args.join(' ')}: ${r.stderr}`);
  return r.stdout;
}

// The album: Beach with four pictures, and Mountains.
execFileSync(path.join(bin, 'album-demo-pictures'), [path.join(work, 'pictures')], { env });
const file = path.join(work, 'family.alb');
run(['new', file]);
run(['add-category', file, 'Beach']);
run(['add-category', file, 'Mountains']);
run(['add', file, 'Beach', path.join(work, 'pictures', 'beach')]);

// The server, and the address it prints.
const server = spawn(album, ['serve', file], { env, stdio: ['ignore', 'pipe', 'pipe'] });
let serverOut = '';
let serverErr = '';
server.stderr.on('data', (d) => { serverErr += d; });
const address = await new Promise((resolve, reject) => {
  server.stdout.on('data', (d) => {
    serverOut += d;
    const m = serverOut.match(/at (http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]{32})/);
    if (m) resolve(m[1]);
  });
  server.on('exit', (code) => reject(new Error(`album serve ended (${code}): ${serverErr}`)));
});
const serverEnded = new Promise((resolve) => server.on('exit', (code, signal) => resolve({ code, signal })));

const args = [
  '--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
];
if (process.getuid?.() === 0) args.push('--no-sandbox');
const browser = await chromium.launch({ executablePath: findChromium(), args });
let failed = false;
let page = null;
try {
  const context = await browser.newContext({ viewport: { width: 1200, height: 760 }, acceptDownloads: true });
  page = await context.newPage();
  page.setDefaultTimeout(15000);
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));

  const tabNames = async (p = page) =>
    p.$$eval('#tabs [role=tab] .tab-name', (els) => els.map((e) => e.textContent));
  const tab = (name, p = page) => p.locator('#tabs [role=tab]', { has: p.locator(`.tab-name:text-is("${name}")`) });
  const countOf = async (name, p = page) => Number(await tab(name, p).locator('.count').textContent());
  const statusIs = (text) => page.waitForFunction(
    (t) => document.getElementById('status').textContent.includes(t), text);

  // Opening: the token in the address becomes a cookie and leaves the address.
  await page.goto(address);
  await page.waitForFunction(() => document.querySelectorAll('#tabs [role=tab]').length === 3);
  assert.ok(!page.url().includes('token='), `the token stays in the address: ${page.url()}`);
  assert.deepEqual(await tabNames(), ['Contents', 'Beach', 'Mountains']);
  assert.equal(await countOf('Beach'), 4);
  await page.locator('.cell img').first().waitFor();
  await page.screenshot({ path: path.join(shots, 'serve-opened.png') });

  // A second window on the same album.
  const other = await context.newPage();
  other.setDefaultTimeout(15000);
  await other.goto(address.replace(/\?token=.*/, ''));
  await other.waitForFunction(() => document.querySelectorAll('#tabs [role=tab]').length === 3);

  // Adding a category: the engine adds and shows it, in both windows.
  await page.click('#add-category');
  await page.fill('#ask-input', 'Lake');
  await page.click('#ask-ok');
  await page.waitForFunction(() => document.querySelector('#tabs [aria-selected=true] .tab-name')?.textContent === 'Lake');
  assert.deepEqual(await tabNames(), ['Contents', 'Beach', 'Mountains', 'Lake']);
  await other.waitForFunction(() => [...document.querySelectorAll('#tabs .tab-name')].some((e) => e.textContent === 'Lake'));

  // Dragging Lake onto Beach puts it before Beach.
  await tab('Lake').dragTo(tab('Beach'));
  await page.waitForFunction(() => document.querySelectorAll('#tabs .tab-name')[1]?.textContent === 'Lake');
  assert.deepEqual(await tabNames(), ['Contents', 'Lake', 'Beach', 'Mountains']);
  await other.waitForFunction(() => document.querySelectorAll('#tabs .tab-name')[1]?.textContent === 'Lake');

  // A caption edited in place.
  await tab('Beach').click();
  await page.locator('.cell[data-index="0"] img').waitFor();
  await page.click('.cell[data-index="0"]');
  await page.waitForFunction(() => document.getElementById('detail-name').textContent === 'beach-1.jpg');
  await page.waitForFunction(() => document.getElementById('detail-path').textContent.endsWith('/beach/beach-1.jpg'));
  await page.fill('#detail-caption', 'Sunrise over the bay');
  await page.fill('#detail-keywords', 'sea, morning');
  await page.press('#detail-keywords', 'Enter');
  await statusIs('captioned beach-1.jpg: "Sunrise over the bay" [sea, morning]');
  await page.locator('.cell[data-index="0"] .caption:text-is("Sunrise over the bay")').waitFor();

  // Dragging the second picture onto Mountains moves it there.
  await page.locator('.cell[data-index="1"] img').waitFor();
  await page.locator('.cell[data-index="1"]').dragTo(tab('Mountains'));
  await statusIs('moved beach-2.jpg to Mountains');
  await page.waitForFunction(() => document.querySelectorAll('.cell img').length === 3);
  assert.equal(await countOf('Beach'), 3);
  assert.equal(await countOf('Mountains'), 1);
  await other.waitForFunction(() => [...document.querySelectorAll('#tabs [role=tab]')]
    .some((t) => t.querySelector('.tab-name').textContent === 'Mountains' && t.querySelector('.count').textContent === '1'));

  // Search fills the Found tab, which the engine brings forward.
  await page.fill('#search', 'sea');
  await page.press('#search', 'Enter');
  await page.waitForFunction(() => document.querySelector('#tabs [aria-selected=true] .tab-name')?.textContent === 'Found');
  assert.equal(await countOf('Found'), 1);
  await statusIs('1 pictures match "sea"');

  // Find next with its key, from another picture: it lands on the match.
  await tab('Beach').click();
  await page.click('.cell[data-index="2"]');
  await page.keyboard.press('F3');
  await statusIs('next: beach-1.jpg');
  await page.waitForFunction(() => document.getElementById('log').textContent.startsWith('setCurrentItem beach-1.jpg'));
  await page.waitForFunction(() => document.querySelector('.cell.selected .caption')?.textContent === 'Sunrise over the bay');

  // The keyboard walks the tabs and the grid.
  await tab('Beach').focus();
  await page.keyboard.press('ArrowLeft');
  await page.waitForFunction(() => document.activeElement?.querySelector('.tab-name')?.textContent === 'Lake'
    && document.activeElement.getAttribute('aria-selected') === 'true');
  await page.keyboard.press('ArrowRight');
  await page.waitForFunction(() => document.querySelector('#tabs [aria-selected=true] .tab-name')?.textContent === 'Beach');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('ArrowRight');
  await page.waitForFunction(() => document.querySelector('.cell.selected')?.dataset.index === '1');
  await page.waitForFunction(() => document.getElementById('detail-name').textContent === 'beach-3.jpg');
  await page.screenshot({ path: path.join(shots, 'serve-grid.png') });

  // Without a mouse: a category moved with Ctrl+Shift and the arrows, a
  // picture moved with the panel's list.
  await tab('Mountains').focus();
  await page.keyboard.press('Control+Shift+ArrowLeft');
  await page.waitForFunction(() => document.querySelectorAll('#tabs .tab-name')[2]?.textContent === 'Mountains');
  assert.deepEqual(await tabNames(), ['Contents', 'Lake', 'Mountains', 'Beach', 'Found']);
  await tab('Mountains').focus();
  await page.keyboard.press('Control+Shift+ArrowRight');
  await page.waitForFunction(() => document.querySelectorAll('#tabs .tab-name')[3]?.textContent === 'Mountains');
  await tab('Beach').click();
  await page.click('.cell[data-index="2"]');
  await page.waitForFunction(() => document.getElementById('detail-name').textContent === 'beach-4.jpg');
  await page.selectOption('#move-to', { label: 'Lake' });
  await page.focus('#move-picture');
  await page.keyboard.press('Enter');
  await statusIs('moved beach-4.jpg to Lake');
  await page.waitForFunction(() => document.querySelectorAll('.cell img').length === 2);

  // Printing downloads a PDF.
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#print')]);
  const pdf = path.join(work, 'printed.pdf');
  await download.saveAs(pdf);
  assert.equal(fs.readFileSync(pdf).subarray(0, 5).toString(), '%PDF-');

  // Check files: none is missing.
  await page.click('#check');
  await page.waitForFunction(() => document.getElementById('report-title').textContent.startsWith('No picture file is missing'));
  await page.screenshot({ path: path.join(shots, 'serve-contents.png') });

  // Categories renamed, sorted and removed from the toolbar.
  await tab('Lake').click();
  await page.click('#rename-category');
  await page.fill('#ask-input', 'Lakeside');
  await page.click('#ask-ok');
  await statusIs('renamed Lake to Lakeside');
  await page.waitForFunction(() => document.querySelector('#tabs [aria-selected=true] .tab-name')?.textContent === 'Lakeside');
  await other.waitForFunction(() => [...document.querySelectorAll('#tabs .tab-name')].some((e) => e.textContent === 'Lakeside'));
  await page.click('#sort-categories');
  await statusIs('sorted the categories');
  await page.waitForFunction(() => document.querySelectorAll('#tabs .tab-name')[1]?.textContent === 'Beach');
  assert.deepEqual(await tabNames(), ['Contents', 'Beach', 'Found', 'Lakeside', 'Mountains']);
  await tab('Mountains').click();
  let asked = '';
  page.once('dialog', (d) => { asked = d.message(); d.accept(); });
  await page.click('#remove-category');
  await statusIs('removed the category Mountains');
  assert.equal(asked, 'Remove the category Mountains and its 1 pictures?');
  await page.waitForFunction(() => document.querySelectorAll('#tabs [role=tab]').length === 4);
  assert.deepEqual(await tabNames(), ['Contents', 'Beach', 'Found', 'Lakeside']);
  await other.waitForFunction(() => ![...document.querySelectorAll('#tabs .tab-name')].some((e) => e.textContent === 'Mountains'));

  // A folder on the server's disk, typed in: sixty pictures, more than
  // two screens of the grid. Each copy ends in a byte of its own: a file
  // with the content of one in the category would be left out.
  const roll = path.join(work, 'roll');
  fs.mkdirSync(roll);
  const demo = ['beach', 'mountains', 'city', 'garden', 'lake']
    .flatMap((scene) => [1, 2, 3, 4].map((n) => path.join(work, 'pictures', scene, `${scene}-${n}.jpg`)));
  const rollNames = [];
  for (let i = 1; i <= 60; i++) {
    const name = `roll-${String(i).padStart(2, '0')}.jpg`;
    fs.copyFileSync(demo[(i - 1) % demo.length], path.join(roll, name));
    fs.appendFileSync(path.join(roll, name), String(i));
    rollNames.push(name);
  }
  await tab('Lakeside').click();
  await page.click('#add-folder');
  await page.fill('#ask-input', roll);
  await page.click('#ask-ok');
  await statusIs('added 60 of 60 pictures to Lakeside');
  await page.waitForFunction(() => document.querySelector('#tabs [aria-selected=true] .count')?.textContent === '61');

  // The grid's keys: a page down and up, the ends, and Enter to caption.
  // Each key selects a picture that is then wholly on screen and shown in
  // the panel.
  await page.locator('.cell[data-index="0"] img').waitFor();
  await page.click('.cell[data-index="0"]');
  await page.waitForFunction(() => document.getElementById('detail-name').textContent === 'beach-4.jpg');
  // The panel took its place beside the grid: the rows are laid out again
  // to the narrower grid, none cut off under the panel.
  await page.waitForFunction(() => {
    const g = document.getElementById('grid').getBoundingClientRect();
    return [...document.querySelectorAll('.cell')].every((c) => c.getBoundingClientRect().right <= g.right);
  }).catch(async (e) => {
    await page.screenshot({ path: path.join(shots, 'serve-cut-off.png') });
    throw new Error(`cells are cut off beside the panel: ${e.message}`);
  });
  const perPage = await page.evaluate(() => {
    const cells = [...document.querySelectorAll('.cell')];
    const top = (i) => cells.find((c) => c.dataset.index === String(i)).offsetTop;
    const columns = cells.filter((c) => c.offsetTop === top(0)).length;
    const rows = Math.floor(document.getElementById('grid').clientHeight / (top(columns) - top(0)));
    return columns * rows;
  });
  assert.ok(perPage > 1 && 2 * perPage < 61, `a page of ${perPage} pictures`);
  const lakeside = ['beach-4.jpg', ...rollNames];
  const keySelects = async (key, index) => {
    await page.keyboard.press(key);
    await page.waitForFunction(([i, name]) => {
      const cell = document.querySelector('.cell.selected');
      if (cell?.dataset.index !== String(i) || document.getElementById('detail-name').textContent !== name) return false;
      const c = cell.getBoundingClientRect();
      const g = document.getElementById('grid').getBoundingClientRect();
      return c.top >= g.top && c.bottom <= g.bottom;
    }, [index, lakeside[index]]);
  };
  await page.focus('#grid');
  await keySelects('PageDown', perPage);
  await keySelects('PageDown', 2 * perPage);
  await keySelects('PageUp', perPage);
  await keySelects('End', 60);
  assert.ok(await page.$eval('#grid', (g) => g.scrollTop > 0), 'the grid did not scroll to the end');
  await keySelects('Home', 0);
  assert.equal(await page.$eval('#grid', (g) => g.scrollTop), 0);
  await keySelects('End', 60);
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.activeElement?.id === 'detail-caption');
  await page.keyboard.type('The last of the roll');
  await page.keyboard.press('Enter');
  await statusIs('captioned roll-60.jpg: "The last of the roll"');
  await page.waitForFunction(() => document.activeElement?.id === 'grid');

  // A picture removed with the panel's button, another with Delete.
  await keySelects('Home', 0);
  await page.click('#remove-picture');
  await statusIs('removed beach-4.jpg');
  await page.waitForFunction(() => document.querySelector('#tabs [aria-selected=true] .count')?.textContent === '60');
  lakeside.shift();
  await page.focus('#grid');
  await keySelects('ArrowRight', 1);
  await page.keyboard.press('Delete');
  await statusIs('removed roll-02.jpg');
  await page.waitForFunction(() => document.querySelector('#tabs [aria-selected=true] .count')?.textContent === '59');
  await page.waitForFunction(() => document.querySelector('.cell[data-index="1"] img')?.alt === 'roll-03.jpg');

  // Another album, named by its file on the server, merged in.
  const trip = path.join(work, 'trip.alb');
  run(['new', trip]);
  run(['add-category', trip, 'Garden']);
  run(['add', trip, 'Garden', path.join(work, 'pictures', 'garden')]);
  await page.click('#merge');
  await page.fill('#ask-input', trip);
  await page.click('#ask-ok');
  await statusIs(`merged ${trip}: 4 pictures came in`);
  await page.waitForFunction(() => [...document.querySelectorAll('#tabs [role=tab]')]
    .some((t) => t.querySelector('.tab-name').textContent === 'Garden' && t.querySelector('.count').textContent === '4'));
  await other.waitForFunction(() => [...document.querySelectorAll('#tabs .tab-name')].some((e) => e.textContent === 'Garden'));
  await page.screenshot({ path: path.join(shots, 'serve-edited.png') });

  // Undo and redo: the merge goes and comes back, by key and by button, in
  // both windows; with nothing left to redo the button is off.
  const hasGarden = (p) => p.evaluate(() => [...document.querySelectorAll('#tabs .tab-name')].some((e) => e.textContent === 'Garden'));
  const gardenIs = (p, shown) => p.waitForFunction((want) =>
    [...document.querySelectorAll('#tabs .tab-name')].some((e) => e.textContent === 'Garden') === want, shown);
  await page.waitForFunction(() => !document.getElementById('undo').disabled);
  assert.equal(await page.$eval('#redo', (b) => b.disabled), true);
  await page.focus('#grid');
  await page.keyboard.press('Control+z');
  await statusIs('undid the last edit');
  await gardenIs(page, false);
  await gardenIs(other, false);
  await page.waitForFunction(() => !document.getElementById('redo').disabled);
  await page.waitForFunction(() => [...document.querySelectorAll('#tabs [role=tab]')]
    .some((t) => t.querySelector('.tab-name').textContent === 'Lakeside' && t.querySelector('.count').textContent === '59'));
  await page.click('#redo');
  await statusIs('redid the last edit');
  await gardenIs(page, true);
  await gardenIs(other, true);
  await page.waitForFunction(() => document.getElementById('redo').disabled);
  await page.click('#undo');
  await gardenIs(page, false);
  await page.focus('#grid');
  await page.keyboard.press('Control+Shift+Z');
  await gardenIs(page, true);
  await gardenIs(other, true);
  assert.equal(await hasGarden(other), true);
  // An edit not yet saved when Undo comes is saved first and undone: a
  // rename, undone from the other window.
  await tab('Garden').click();
  await page.click('#rename-category');
  await page.fill('#ask-input', 'Orchard');
  await page.click('#ask-ok');
  await statusIs('renamed Garden to Orchard');
  await other.waitForFunction(() => [...document.querySelectorAll('#tabs .tab-name')].some((e) => e.textContent === 'Orchard'));
  await other.click('#undo');
  await gardenIs(other, true);
  await gardenIs(page, true);
  assert.equal(await page.evaluate(() => [...document.querySelectorAll('#tabs .tab-name')].some((e) => e.textContent === 'Orchard')), false);
  // Edits typed in a terminal meanwhile are the server's: they say what
  // they would have said, and both windows follow.
  assert.equal(run(['add-category', file, 'City']), `added the category City to ${file}\n`);
  assert.equal(run(['add', file, 'City', path.join(work, 'pictures', 'city')]),
    'added 4 pictures to City; City holds 4 pictures\n');
  run(['caption', file, 'Beach', 'beach-3.jpg', 'Typed in a terminal']);
  const taken = spawnSync(album, ['add-category', file, 'City'], { env, encoding: 'utf8' });
  assert.equal(taken.status, 1);
  assert.equal(taken.stderr, `album: ${file} already has a category named "City"\n`);
  for (const p of [page, other]) {
    await p.waitForFunction(() => [...document.querySelectorAll('#tabs [role=tab]')]
      .some((t) => t.querySelector('.tab-name').textContent === 'City' && t.querySelector('.count').textContent === '4'));
  }

  assert.deepEqual(errors, [], 'the page threw');
} catch (e) {
  failed = true;
  console.error(e);
  if (page) {
    await page.screenshot({ path: path.join(shots, 'serve-failed.png') }).catch(() => {});
    console.error('focused:', await page.evaluate(() => document.activeElement?.outerHTML).catch(() => '?'));
  }
} finally {
  await browser.close();
}

// The server saves what is left and stops on SIGTERM.
server.kill('SIGTERM');
const ended = await serverEnded;
assert.equal(failed, false, 'the browser part failed');
assert.equal(ended.code, 0, `album serve ended with ${JSON.stringify(ended)}: ${serverErr}`);

// The album file, read back through the album command.
const list = JSON.parse(run(['ls', '--json', file]));
assert.deepEqual(list.categories.map((c) => [c.name, c.pictures]),
  [['Beach', 2], ['Found', 1], ['Lakeside', 59], ['Garden', 4], ['City', 4]]);
const beach = JSON.parse(run(['ls', '--json', file, 'Beach']));
const first = beach.pictures.find((p) => p.name === 'beach-1.jpg');
assert.equal(first.caption, 'Sunrise over the bay');
assert.equal(first.keywords, 'sea, morning');
assert.deepEqual(beach.pictures.map((p) => p.name), ['beach-1.jpg', 'beach-3.jpg']);
assert.equal(beach.pictures.find((p) => p.name === 'beach-3.jpg').caption, 'Typed in a terminal');
const lakeside = JSON.parse(run(['ls', '--json', file, 'Lakeside']));
assert.deepEqual(lakeside.pictures.map((p) => p.name),
  Array.from({ length: 60 }, (_, i) => `roll-${String(i + 1).padStart(2, '0')}.jpg`).filter((n) => n !== 'roll-02.jpg'));
assert.deepEqual(lakeside.pictures.filter((p) => p.caption).map((p) => [p.name, p.caption]),
  [['roll-60.jpg', 'The last of the roll']]);
const garden = JSON.parse(run(['ls', '--json', file, 'Garden']));
assert.deepEqual(garden.pictures.map((p) => p.name), ['garden-1.jpg', 'garden-2.jpg', 'garden-3.jpg', 'garden-4.jpg']);

// The thumbnails went to the desktop's shared cache.
const normal = path.join(work, 'cache', 'thumbnails', 'normal');
assert.ok(fs.readdirSync(normal).filter((f) => /^[0-9a-f]{32}\.png$/.test(f)).length >= 4);

if (!process.env.SCREENSHOT_DIR) fs.rmSync(work, { recursive: true, force: true });
console.log('album serve in the browser: ok');
