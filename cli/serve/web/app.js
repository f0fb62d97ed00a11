// The album page. The server holds the album; this page shows what it
// answers and what the engine's view calls (pushed as events) say changed.
'use strict';

const CONTENTS = 'contents';
const CELL_W = 152;
const CELL_H = 176;
const BLOCK = 120; // pictures fetched at once
const OVERSCAN = 2; // rows drawn beyond the screen

const $ = (id) => document.getElementById(id);

const view = {
  state: null,
  tab: null, // the shown tab's id, or CONTENTS
  selected: -1, // index of the selected picture in the shown tab
  total: 0,
  blocks: new Map(), // block number -> pictures, for the shown tab
  loading: new Set(),
  cells: new Map(), // index -> element on screen
  columns: 1,
  generation: 0, // bumps whenever the shown tab's pictures may have changed
  searchText: '',
  dragging: null, // {kind: 'tab'|'picture', id}
};

// ---- talking to the server ----

async function api(method, url, body) {
  const options = { method, headers: {}, credentials: 'same-origin' };
  if (body !== undefined) {
    options.headers['Content-Type'] = 'application/json';
    options.body = JSON.stringify(body);
  }
  const res = await fetch(url, options);
  let data = null;
  try {
    data = await res.json();
  } catch (e) {
    data = null;
  }
  if (!res.ok) {
    const message = data && data.error ? data.error : `${res.status} ${res.statusText}`;
    status(message, true);
    throw new Error(message);
  }
  return data;
}

function status(text, bad) {
  const s = $('status');
  s.textContent = text;
  s.classList.toggle('bad', !!bad);
}

// ---- state and tabs ----

let refreshTimer = null;
let pendingShow = null;
let pendingPicture = null;

function scheduleRefresh() {
  if (refreshTimer !== null) return;
  refreshTimer = setTimeout(async () => {
    refreshTimer = null;
    await refresh();
  }, 30);
}

async function refresh() {
  const state = await api('GET', '/api/state');
  view.state = state;
  $('title').textContent = state.file;
  document.title = `${state.file} – Album`;
  const banner = $('banner');
  banner.hidden = state.writable;
  banner.textContent = state.writable ? '' : `Read-only: ${state.readOnlyReason}`;
  for (const el of document.querySelectorAll('[data-edit]')) el.disabled = !state.writable;
  showUndo(state.undo, state.writable);
  $('saved').textContent = state.unsaved ? 'saving…' : `saved (${state.saves})`;

  if (pendingShow !== null && pendingShow !== view.tab && state.tabs.some((t) => t.id === pendingShow)) {
    view.tab = pendingShow;
    view.selected = pendingPicture && pendingPicture.tab === pendingShow ? pendingPicture.index : -1;
  }
  pendingShow = null;
  pendingPicture = null;
  if (view.tab !== CONTENTS && !state.tabs.some((t) => t.id === view.tab)) {
    view.tab = state.tabs.length > 0 ? state.tabs[0].id : CONTENTS;
  }
  renderTabs();
  showCurrent(true);
}

// Undo and redo go back through the versions the page's saves kept; the
// server says which way is open and, when neither is, why.
function showUndo(undo, writable) {
  if (!undo) return;
  $('undo').disabled = !writable || !undo.canUndo;
  $('redo').disabled = !writable || !undo.canRedo;
  $('undo').title = undo.unavailable ? `Undo is not possible: ${undo.unavailable}` : 'Ctrl+Z';
}

async function undoRedo(way) {
  const r = await api('POST', `/api/${way}`, {});
  status(`${way === 'undo' ? 'undid' : 'redid'} the last edit (version ${r.version})`);
}

function tabById(id) {
  return view.state ? view.state.tabs.find((t) => t.id === id) : null;
}

function renderTabs() {
  const nav = $('tabs');
  const focused = document.activeElement && document.activeElement.dataset
    ? document.activeElement.dataset.tab : null;
  nav.textContent = '';
  const make = (id, label, count) => {
    const b = document.createElement('button');
    b.setAttribute('role', 'tab');
    b.dataset.tab = String(id);
    b.className = 'tab';
    const selected = view.tab === id;
    b.setAttribute('aria-selected', selected ? 'true' : 'false');
    b.tabIndex = selected ? 0 : -1;
    const name = document.createElement('span');
    name.className = 'tab-name';
    name.textContent = label;
    b.appendChild(name);
    if (count !== null) {
      const c = document.createElement('span');
      c.className = 'count';
      c.textContent = String(count);
      b.appendChild(c);
    }
    b.addEventListener('click', () => showTab(id));
    nav.appendChild(b);
    return b;
  };
  make(CONTENTS, 'Contents', null);
  for (const t of view.state.tabs) {
    const b = make(t.id, t.name, t.count);
    if (view.state.foundTab === t.id) b.classList.add('found');
    b.draggable = view.state.writable;
    b.addEventListener('dragstart', (e) => {
      view.dragging = { kind: 'tab', id: t.id };
      e.dataTransfer.setData('text/plain', `tab:${t.id}`);
      e.dataTransfer.effectAllowed = 'move';
    });
    b.addEventListener('dragend', () => { view.dragging = null; clearDropMarks(); });
    b.addEventListener('dragover', (e) => {
      if (!view.dragging) return;
      if (view.dragging.kind === 'tab' && view.dragging.id === t.id) return;
      e.preventDefault();
      b.classList.add('drop');
    });
    b.addEventListener('dragleave', () => b.classList.remove('drop'));
    b.addEventListener('drop', (e) => {
      e.preventDefault();
      clearDropMarks();
      const d = view.dragging;
      view.dragging = null;
      if (!d) return;
      if (d.kind === 'tab') moveCategory(d.id, t.id);
      else movePicture(d.id, t.id);
    });
  }
  // Dropped on the free end of the row: the tab goes last.
  if (focused !== null) {
    const again = nav.querySelector(`[data-tab="${focused}"]`);
    if (again) again.focus();
  }
}

function clearDropMarks() {
  for (const el of document.querySelectorAll('.drop')) el.classList.remove('drop');
}

function showTab(id) {
  if (view.tab !== id) {
    view.tab = id;
    view.selected = -1;
    if (id !== CONTENTS) api('POST', '/api/select', { tab: id }).catch(() => {});
  }
  renderTabs();
  showCurrent(true);
}

// ---- contents page ----

function renderContents() {
  const list = $('contents-list');
  list.textContent = '';
  for (const entry of view.state.contents) {
    const li = document.createElement('li');
    const b = document.createElement('button');
    b.className = 'entry';
    const name = document.createElement('span');
    name.textContent = entry.title;
    const dots = document.createElement('span');
    dots.className = 'dots';
    const count = document.createElement('span');
    count.className = 'count';
    count.textContent = String(entry.count);
    b.append(name, dots, count);
    b.addEventListener('click', () => showTab(entry.tab));
    li.appendChild(b);
    list.appendChild(li);
  }
  const total = document.createElement('li');
  total.className = 'total';
  total.textContent = `${view.state.tabs.length} categories, ${view.state.pictures} pictures`;
  list.appendChild(total);
}

// ---- the grid: only what is on screen is in the page ----

function showCurrent(changed) {
  const contents = view.tab === CONTENTS;
  $('contents').hidden = !contents;
  $('grid').hidden = contents;
  if (contents) {
    $('detail').hidden = true;
    renderContents();
    return;
  }
  const tab = tabById(view.tab);
  if (changed) {
    view.generation++;
    view.blocks.clear();
    view.loading.clear();
    for (const el of view.cells.values()) el.remove();
    view.cells.clear();
  }
  view.total = tab ? tab.count : 0;
  if (view.selected >= view.total) view.selected = view.total - 1;
  layoutGrid();
  showDetail();
}

function layoutGrid() {
  const grid = $('grid');
  const columns = Math.max(1, Math.floor((grid.clientWidth - 8) / CELL_W));
  if (columns !== view.columns) {
    // The cells drawn stand where the old columns put them.
    for (const el of view.cells.values()) el.remove();
    view.cells.clear();
    view.columns = columns;
  }
  const rows = Math.ceil(view.total / view.columns);
  $('spacer').style.height = `${rows * CELL_H}px`;
  drawVisible();
}

function visibleRange() {
  const grid = $('grid');
  const firstRow = Math.max(0, Math.floor(grid.scrollTop / CELL_H) - OVERSCAN);
  const lastRow = Math.ceil((grid.scrollTop + grid.clientHeight) / CELL_H) + OVERSCAN;
  return [firstRow * view.columns, Math.min(view.total, lastRow * view.columns)];
}

function pictureAt(index) {
  const block = view.blocks.get(Math.floor(index / BLOCK));
  return block ? block[index % BLOCK] : undefined;
}

function loadBlock(number) {
  if (view.blocks.has(number) || view.loading.has(number)) return;
  view.loading.add(number);
  const generation = view.generation;
  const tab = view.tab;
  api('GET', `/api/tabs/${tab}/pictures?from=${number * BLOCK}&count=${BLOCK}`)
    .then((data) => {
      if (generation !== view.generation) return;
      view.loading.delete(number);
      view.blocks.set(number, data.pictures);
      drawVisible();
      if (Math.floor(view.selected / BLOCK) === number) showDetail();
    })
    .catch(() => view.loading.delete(number));
}

function drawVisible() {
  if (view.tab === CONTENTS) return;
  const [from, to] = visibleRange();
  for (const [index, el] of view.cells) {
    if (index < from || index >= to) {
      el.remove();
      view.cells.delete(index);
    }
  }
  const spacer = $('spacer');
  for (let i = from; i < to; i++) {
    const picture = pictureAt(i);
    if (picture === undefined) loadBlock(Math.floor(i / BLOCK));
    let el = view.cells.get(i);
    if (el && el.dataset.picture !== (picture ? picture.id : '')) {
      el.remove();
      el = null;
    }
    if (!el) {
      el = makeCell(i, picture);
      spacer.appendChild(el);
      view.cells.set(i, el);
    }
    el.classList.toggle('selected', i === view.selected);
    el.setAttribute('aria-selected', i === view.selected ? 'true' : 'false');
  }
}

function makeCell(index, picture) {
  const el = document.createElement('div');
  el.className = 'cell';
  el.setAttribute('role', 'gridcell');
  el.dataset.index = String(index);
  el.dataset.picture = picture ? picture.id : '';
  el.style.left = `${(index % view.columns) * CELL_W + 4}px`;
  el.style.top = `${Math.floor(index / view.columns) * CELL_H + 4}px`;
  if (picture) {
    const img = document.createElement('img');
    img.alt = picture.name;
    img.src = `/api/pictures/${picture.id}/thumb`;
    img.draggable = false;
    const caption = document.createElement('div');
    caption.className = 'caption';
    caption.textContent = picture.caption || picture.name;
    el.title = picture.caption ? `${picture.caption} (${picture.name})` : picture.name;
    el.append(img, caption);
    el.draggable = !!(view.state && view.state.writable);
    el.addEventListener('dragstart', (e) => {
      view.dragging = { kind: 'picture', id: picture.id };
      e.dataTransfer.setData('text/plain', `picture:${picture.id}`);
      e.dataTransfer.effectAllowed = 'move';
    });
    el.addEventListener('dragend', () => { view.dragging = null; clearDropMarks(); });
  } else {
    el.classList.add('loading');
  }
  el.addEventListener('click', () => select(index, true));
  el.addEventListener('dblclick', () => $('detail-caption').focus());
  return el;
}

function select(index, tell) {
  if (view.total === 0) {
    view.selected = -1;
    showDetail();
    return;
  }
  view.selected = Math.max(0, Math.min(view.total - 1, index));
  scrollIntoView(view.selected);
  drawVisible();
  showDetail();
  const picture = pictureAt(view.selected);
  if (tell && picture) api('POST', '/api/select', { tab: view.tab, picture: picture.id }).catch(() => {});
}

function scrollIntoView(index) {
  const grid = $('grid');
  const top = Math.floor(index / view.columns) * CELL_H;
  if (top < grid.scrollTop) grid.scrollTop = top;
  else if (top + CELL_H > grid.scrollTop + grid.clientHeight) grid.scrollTop = top + CELL_H - grid.clientHeight;
}

// ---- one picture ----

let detailShown = null; // the picture in the panel: {id, name, caption, keywords}
let savingTexts = Promise.resolve();

function showDetail() {
  const panel = $('detail');
  const picture = view.selected >= 0 ? pictureAt(view.selected) : undefined;
  if (!picture) {
    // While the pictures are fetched again the panel stays as it is.
    if (view.selected < 0 || view.total === 0) {
      panel.hidden = true;
      detailShown = null;
    }
    return;
  }
  panel.hidden = false;
  if (detailShown && detailShown.id === picture.id) {
    // Texts being typed are left alone.
    if (document.activeElement && panel.contains(document.activeElement)) return;
  }
  detailShown = { id: picture.id, name: picture.name, caption: picture.caption, keywords: picture.keywords };
  fillMoveTargets();
  $('detail-image').src = `/api/pictures/${picture.id}/image`;
  $('detail-image').alt = picture.name;
  $('detail-name').textContent = picture.name;
  $('detail-caption').value = picture.caption;
  $('detail-keywords').value = picture.keywords;
  $('detail-path').textContent = '';
  $('detail-fingerprint').textContent = '';
  const id = picture.id;
  api('GET', `/api/pictures/${id}`).then((p) => {
    if (!detailShown || detailShown.id !== id) return;
    $('detail-path').textContent = p.path;
    $('detail-fingerprint').textContent = p.fingerprint
      ? 'fingerprint: found again by its content when renamed'
      : 'no fingerprint: found again by its name only';
  }).catch(() => {});
}

// The categories a picture can be moved to without dragging.
function fillMoveTargets() {
  const select = $('move-to');
  select.textContent = '';
  for (const t of view.state.tabs) {
    if (t.id === view.tab) continue;
    const option = document.createElement('option');
    option.value = String(t.id);
    option.textContent = t.name;
    select.appendChild(option);
  }
  $('move-picture').disabled = !view.state.writable || select.options.length === 0;
}

// Saves of the panel's texts go one after the other, in the order typed.
function saveTexts() {
  const shown = detailShown;
  if (!shown) return Promise.resolve();
  const caption = $('detail-caption').value;
  const keywords = $('detail-keywords').value;
  savingTexts = savingTexts.catch(() => {}).then(async () => {
    if (caption === shown.caption && keywords === shown.keywords) return;
    const p = await api('POST', `/api/pictures/${shown.id}/texts`, { caption, keywords });
    shown.caption = p.caption;
    shown.keywords = p.keywords;
    status(`captioned ${p.name}: "${p.caption}"` + (p.keywords ? ` [${p.keywords}]` : ''));
  });
  return savingTexts;
}

// ---- asking for a text ----

function ask(label, value) {
  return new Promise((resolve) => {
    const dialog = $('ask');
    $('ask-label').textContent = label;
    const input = $('ask-input');
    input.value = value || '';
    const done = () => {
      dialog.removeEventListener('close', done);
      resolve(dialog.returnValue === 'ok' ? input.value : null);
    };
    dialog.returnValue = '';
    dialog.addEventListener('close', done);
    dialog.showModal();
    input.select();
  });
}

// ---- edits ----

function currentTab() {
  return view.tab === CONTENTS ? null : tabById(view.tab);
}

async function addCategory() {
  const name = await ask('New category');
  if (!name) return;
  const before = currentTab();
  await api('POST', '/api/categories', { name });
  status(`added the category ${name}` + (before ? '' : ''));
}

async function renameCategory() {
  const tab = currentTab();
  if (!tab) return status('choose a category first', true);
  const name = await ask(`Rename ${tab.name} to`, tab.name);
  if (!name || name === tab.name) return;
  await api('POST', `/api/categories/${tab.id}/rename`, { name });
  status(`renamed ${tab.name} to ${name}`);
}

async function removeCategory() {
  const tab = currentTab();
  if (!tab) return status('choose a category first', true);
  if (!window.confirm(`Remove the category ${tab.name} and its ${tab.count} pictures?`)) return;
  await api('POST', `/api/categories/${tab.id}/remove`, {});
  status(`removed the category ${tab.name}`);
}

async function sortCategories() {
  const r = await api('POST', '/api/categories/sort', {});
  status(r.changed ? 'sorted the categories' : 'the categories are in order already');
}

async function moveCategory(id, before) {
  const moving = tabById(id);
  const target = tabById(before);
  const r = await api('POST', `/api/categories/${id}/move`, { before });
  if (r.changed && moving && target) status(`moved ${moving.name} before ${target.name}`);
}

async function movePicture(id, tab) {
  if (tab === view.tab) return;
  const target = tabById(tab);
  const p = await api('POST', `/api/pictures/${id}/move`, { tab });
  status(`moved ${p.name} to ${target ? target.name : 'another category'}`);
}

async function removePicture() {
  const picture = pictureAt(view.selected);
  if (!picture) return;
  await api('POST', `/api/pictures/${picture.id}/remove`, {});
  status(`removed ${picture.name}`);
}

async function addFolder() {
  const tab = currentTab();
  if (!tab) return status('choose a category first', true);
  const folder = await ask(`Add the pictures of a folder on the server to ${tab.name}:`);
  if (!folder) return;
  const r = await api('POST', `/api/categories/${tab.id}/add-folder`, { folder });
  let line = `added ${r.added} of ${r.found} pictures to ${tab.name}`;
  if (r.refused > 0) line += ` (${r.refused} already there)`;
  status(line);
}

async function mergeAlbum() {
  const file = await ask('Merge the album file on the server:');
  if (!file) return;
  const r = await api('POST', '/api/merge', { file });
  status(`merged ${file}: ${r.added} pictures came in`);
}

async function findAll() {
  const text = $('search').value;
  if (!text) return status('type a text to search for', true);
  view.searchText = text;
  const r = await api('POST', '/api/find', { text });
  if (r.count === 0) return status(`no picture matches "${text}"`, true);
  status(`${r.count} pictures match "${text}"`);
}

async function findNext() {
  const text = $('search').value || view.searchText;
  if (!text) return status('type a text to search for', true);
  view.searchText = text;
  const r = await api('POST', '/api/find-next', { text });
  if (!r.picture) return status(`no picture matches "${text}"`, true);
  const p = r.picture;
  pendingPicture = { tab: p.tab, index: p.index };
  if (view.tab !== p.tab) {
    view.tab = p.tab;
    renderTabs();
    showCurrent(true);
  }
  select(p.index, false);
  status(`next: ${p.name}`);
}

async function checkFiles() {
  const r = await api('GET', '/api/check');
  view.tab = CONTENTS;
  renderTabs();
  showCurrent(false);
  const report = $('report');
  report.hidden = false;
  $('report-title').textContent = r.missing.length === 0
    ? `No picture file is missing (${r.pictures} checked)`
    : `${r.missing.length} of ${r.pictures} picture files are missing`;
  const list = $('report-list');
  list.textContent = '';
  for (const m of r.missing) {
    const li = document.createElement('li');
    li.textContent = `${m.category}: ${m.path}`;
    list.appendChild(li);
  }
  status($('report-title').textContent, r.missing.length > 0);
}

// The pictures that hold the same content under different paths.
async function listDuplicates() {
  const r = await api('GET', '/api/duplicates');
  view.tab = CONTENTS;
  renderTabs();
  showCurrent(false);
  $('report').hidden = false;
  $('report-title').textContent = r.groups.length === 0
    ? 'No two pictures hold the same content'
    : `${r.groups.length} ${r.groups.length === 1 ? 'picture stands' : 'pictures stand'} under more than one path`;
  const list = $('report-list');
  list.textContent = '';
  for (const g of r.groups) {
    const li = document.createElement('li');
    li.className = 'duplicates';
    li.textContent = g.copies.map((c) => `${c.path} (${c.categories.join(', ')})`).join(' = ');
    list.appendChild(li);
  }
  const note = r.fingerprintsDamaged ? ' — the fingerprints were damaged and left out'
    : r.withoutFingerprint > 0 ? ` — ${r.withoutFingerprint} without a fingerprint left out` : '';
  status($('report-title').textContent + note, false);
}

// ---- engine events ----

const logLines = [];

function describe(event) {
  if (event.call) {
    const what = event.tab && event.tab.name ? ` ${event.tab.name}`
      : event.picture && event.picture.name ? ` ${event.picture.name}` : '';
    return `${event.call}${event.kind ? ' ' + event.kind : ''}${what}`;
  }
  return event.host;
}

function onEvent(event) {
  if (event.host === 'restored') {
    // The album was read again: every picture the page shows may differ.
    view.blocks.clear();
    view.loading.clear();
    showUndo(event.undo, view.state ? view.state.writable : true);
  }
  if (event.host === 'saved' || event.host === 'saveFailed') {
    $('saved').textContent = event.host === 'saved' ? `saved (${event.saves})` : event.message;
    $('saved').classList.toggle('bad', event.host === 'saveFailed');
    return;
  }
  logLines.unshift(describe(event));
  logLines.length = Math.min(logLines.length, 6);
  $('log').textContent = logLines.join(' · ');
  if (event.call === 'showTab' && event.tab) {
    // Shown at once when the page knows the tab; a new one once the state
    // that holds it has come.
    if (tabById(event.tab.id)) {
      if (view.tab !== event.tab.id) {
        view.tab = event.tab.id;
        view.selected = -1;
        renderTabs();
        showCurrent(true);
      }
    } else {
      pendingShow = event.tab.id;
    }
  }
  if (event.call === 'setCurrentItem' && event.picture) {
    for (const [number, block] of view.blocks) {
      const at = block.findIndex((p) => p.id === event.picture.id);
      if (at >= 0) select(number * BLOCK + at, false);
    }
  }
  if (view.state) $('saved').textContent = 'saving…';
  scheduleRefresh();
}

function listen() {
  const source = new EventSource('/api/events');
  source.onmessage = (m) => {
    try {
      onEvent(JSON.parse(m.data));
    } catch (e) {
      /* a line we cannot read is left out */
    }
  };
  source.addEventListener('missed', () => scheduleRefresh());
  source.onerror = () => status('the connection to album serve was lost; retrying…', true);
  source.onopen = () => {
    if ($('status').classList.contains('bad')) status('connected');
    scheduleRefresh();
  };
}

// ---- keyboard ----

function onTabKey(e) {
  const tabs = [...$('tabs').querySelectorAll('[role=tab]')];
  const at = tabs.indexOf(document.activeElement);
  if (at < 0) return;
  // Ctrl+Shift with an arrow moves the category itself, as dragging does.
  if (e.ctrlKey && e.shiftKey && (e.key === 'ArrowLeft' || e.key === 'ArrowRight')) {
    e.preventDefault();
    const id = Number(tabs[at].dataset.tab);
    const order = view.state.tabs.map((t) => t.id);
    const place = order.indexOf(id);
    if (place < 0) return;
    if (e.key === 'ArrowLeft' && place > 0) moveCategory(id, order[place - 1]).catch(() => {});
    if (e.key === 'ArrowRight' && place < order.length - 1) {
      moveCategory(id, place + 2 < order.length ? order[place + 2] : 0).catch(() => {});
    }
    return;
  }
  let to = -1;
  if (e.key === 'ArrowRight') to = (at + 1) % tabs.length;
  else if (e.key === 'ArrowLeft') to = (at - 1 + tabs.length) % tabs.length;
  else if (e.key === 'Home') to = 0;
  else if (e.key === 'End') to = tabs.length - 1;
  else if (e.key === 'ArrowDown' && view.tab !== CONTENTS) {
    e.preventDefault();
    $('grid').focus();
    if (view.selected < 0) select(0, true);
    return;
  }
  if (to < 0) return;
  e.preventDefault();
  const id = tabs[to].dataset.tab === CONTENTS ? CONTENTS : Number(tabs[to].dataset.tab);
  showTab(id);
  const again = $('tabs').querySelector(`[data-tab="${tabs[to].dataset.tab}"]`);
  if (again) again.focus();
}

function onGridKey(e) {
  const rowsOnScreen = Math.max(1, Math.floor($('grid').clientHeight / CELL_H));
  const moves = {
    ArrowRight: 1,
    ArrowLeft: -1,
    ArrowDown: view.columns,
    ArrowUp: -view.columns,
    PageDown: view.columns * rowsOnScreen,
    PageUp: -view.columns * rowsOnScreen,
  };
  if (e.key in moves) {
    e.preventDefault();
    if (e.key === 'ArrowUp' && view.selected >= 0 && view.selected < view.columns) {
      const tab = $('tabs').querySelector('[aria-selected=true]');
      if (tab) tab.focus();
      return;
    }
    select(view.selected < 0 ? 0 : view.selected + moves[e.key], true);
  } else if (e.key === 'Home') {
    e.preventDefault();
    select(0, true);
  } else if (e.key === 'End') {
    e.preventDefault();
    select(view.total - 1, true);
  } else if (e.key === 'Enter') {
    e.preventDefault();
    if (view.selected >= 0) $('detail-caption').focus();
  } else if (e.key === 'Delete' && view.state && view.state.writable) {
    e.preventDefault();
    removePicture().catch(() => {});
  }
}

// ---- start ----

function wire() {
  const on = (id, f) => $(id).addEventListener('click', () => { f().catch(() => {}); });
  on('add-category', addCategory);
  on('rename-category', renameCategory);
  on('remove-category', removeCategory);
  on('sort-categories', sortCategories);
  on('add-folder', addFolder);
  on('merge', mergeAlbum);
  on('undo', () => undoRedo('undo'));
  on('redo', () => undoRedo('redo'));
  on('find-next', findNext);
  on('check', checkFiles);
  on('duplicates', listDuplicates);
  on('remove-picture', removePicture);
  on('move-picture', async () => {
    const picture = pictureAt(view.selected);
    const to = Number($('move-to').value);
    if (picture && to) await movePicture(picture.id, to);
  });
  $('search-form').addEventListener('submit', (e) => {
    e.preventDefault();
    findAll().catch(() => {});
  });
  for (const id of ['detail-caption', 'detail-keywords']) {
    const input = $(id);
    input.addEventListener('change', () => saveTexts().catch(() => {}));
    input.addEventListener('keydown', (e) => {
      if (e.key === 'Enter') {
        e.preventDefault();
        saveTexts().catch(() => {});
        $('grid').focus();
      } else if (e.key === 'Escape') {
        $('grid').focus();
      }
    });
  }
  $('tabs').addEventListener('keydown', onTabKey);
  $('tabs').addEventListener('dragover', (e) => {
    if (view.dragging && view.dragging.kind === 'tab' && e.target === $('tabs')) e.preventDefault();
  });
  $('tabs').addEventListener('drop', (e) => {
    if (e.target !== $('tabs') || !view.dragging || view.dragging.kind !== 'tab') return;
    e.preventDefault();
    const d = view.dragging;
    view.dragging = null;
    moveCategory(d.id, 0).catch(() => {});
  });
  $('grid').addEventListener('keydown', onGridKey);
  $('grid').addEventListener('scroll', () => drawVisible(), { passive: true });
  // The window, and the panel coming or going beside the grid, change its
  // width.
  new ResizeObserver(() => { if (view.tab !== CONTENTS) layoutGrid(); }).observe($('grid'));
  document.addEventListener('keydown', (e) => {
    // In a text field Ctrl+Z undoes typing, as everywhere.
    const typing = e.target && (e.target.tagName === 'INPUT' || e.target.tagName === 'TEXTAREA');
    if (!typing && (e.key === 'z' || e.key === 'Z') && (e.ctrlKey || e.metaKey)) {
      e.preventDefault();
      if (!$(e.shiftKey ? 'redo' : 'undo').disabled) undoRedo(e.shiftKey ? 'redo' : 'undo').catch(() => {});
      return;
    }
    if (e.key === 'F3' || (e.key === 'g' && (e.ctrlKey || e.metaKey))) {
      e.preventDefault();
      findNext().catch(() => {});
    }
  });
}

wire();
listen();
refresh().catch(() => {});
