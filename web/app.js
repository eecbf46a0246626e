// The page around the two programs: the terminal widget that shows the
// 80 x 50 console, the menu that starts the game or the editor, the key
// legend and the touch keys, and the player's files.
//
// The files: every file of the player's working folder is one record of the
// browser's storage (IndexedDB), keyed by its path in the folder. Each run
// of a program gets a fresh instance of its module, whose in-memory folder
// /play is laid out from the records read at that moment; every file the
// program then writes, renames or removes is stored (or removed) on its own,
// so a tab never overwrites what it did not change, and the other tabs are
// told (BroadcastChannel) and take the change into their running program.
// The built-in levels are laid into the folder only where it has no file of
// that name in any letter case, as the terminal launcher copies them, so a
// built-in level edited and saved by the player is the one that plays.
'use strict';

const COLS = 80;
const ROWS = 50;
const PLAY_DIR = '/play';
const LEVELS_FOLDER = 'LEVELS';
// The step time the game's frame pause is built on; a browser needs no
// calibration, so it is fixed.
const OPTIONS_TEXT = '4\r\n';
const MIN_FONT_PX = 2;
const MAX_FONT_PX = 64;
const FONT_STEP_PX = 0.25;
const INPUT_QUEUE_MAX = 4096; // typed bytes kept while the program does not read them
const FONT_FAMILY = '"DejaVu Sans Mono", "Cascadia Mono", Consolas, Menlo, "Liberation Mono", monospace';
const WIDE_LEGEND_PX = 260; // room the key legend needs beside the picture

const DB_NAME = 'cellquest';
const DB_VERSION = 1;
const FILE_STORE = 'files';
const MARK_PREFIX = '#'; // keys of the page's own marks; no file path begins so
const OLD_STORE_READ = '#old-folder-store-read';
const OLD_DB_NAME = '/play'; // where earlier versions of the page kept the whole folder
const OLD_FILE_STORE = 'FILE_DATA';
const CHANNEL_NAME = 'cellquest-files';

// A level file is a few kilobytes (80 x 50 numbers at most and short lists);
// anything far larger is not one.
const LEVEL_FILE_MAX_BYTES = 64 * 1024;
const LEVEL_NAME_PART_MAX = 40;
const LEVEL_NAME_PARTS_MAX = 4;
const CONTAINER_HEAD = 'cellquest-level 1';
const CONTAINER_EXTENSION = '.cqlevel';
const SOLUTION_LEVELS = ['1-1', '1-2', '1-3', '1-4', '1-5', '2-1', '2-2', '2-3', '2-4'];
const WHOLE_GAME = 'all';
const RECORDS_FOLDER = 'RECORDS';
// The game's start-up options in the page. With the game's records (its
// --record option) the player's best runs appear in RECORDS/ and can be
// watched from the Watch list.
const GAME_OPTIONS = ['--record'];
const FILE_MODE_TYPE = 0o170000;
const FILE_MODE_REGULAR = 0o100000;

// The 16 console colours in the order of the ANSI colour numbers the
// program sends (black, red, green, brown, blue, magenta, cyan, light grey,
// then the bright ones).
const PALETTE = {
  background: '#000000', foreground: '#aaaaaa', cursor: '#aaaaaa', cursorAccent: '#000000',
  black: '#000000', red: '#aa0000', green: '#00aa00', yellow: '#aa5500',
  blue: '#0000aa', magenta: '#aa00aa', cyan: '#00aaaa', white: '#aaaaaa',
  brightBlack: '#555555', brightRed: '#ff5555', brightGreen: '#55ff55', brightYellow: '#ffff55',
  brightBlue: '#5555ff', brightMagenta: '#ff55ff', brightCyan: '#55ffff', brightWhite: '#ffffff',
};

const PROGRAMS = {
  game: { factory: () => createGame, title: 'game', pausable: true },
  editor: { factory: () => createEditor, title: 'editor', pausable: false },
};

const MENU_TEXT = [
  '\x1b[?25l', // no cursor while the menu shows
  '  \x1b[1;97mCell Quest\x1b[0m',
  '',
  '  \x1b[93mg\x1b[0m   play the game',
  '  \x1b[93me\x1b[0m   open the level editor',
  '',
  '  The saved game and the levels you make stay in this browser.',
  '  In the game, \x1b[93mm\x1b[0m and a level\'s name plays that level.',
  '  My levels lists your levels: play, download, share or delete them.',
  '  Watch plays the solution of a level.',
].join('\r\n');

const byId = id => document.getElementById(id);

const page = {
  term: null,
  screen: byId('screen'),
  status: byId('status'),
  notice: byId('notice'),
  buttons: {
    play: byId('play'), edit: byId('edit'), reset: byId('reset-levels'),
    keys: byId('show-keys'), levels: byId('show-levels'), fullscreen: byId('fullscreen'),
  },
  upload: byId('upload'),
  watch: byId('watch'),
  levelList: byId('level-list'),
  shareLink: byId('share-link'),
  running: null,  // the module of the program that runs, or null
  runningKind: null,
  watching: false, // the running game plays a recording
  starting: false,
  builtIns: null, // [name, bytes] of each built-in level file
  ready: false,
  writes: 0,
};

// The player's files: the database, or, where the browser gives the page
// no storage, records kept in memory until the page closes.
const storage = {
  db: null,
  memory: null,   // Map of path -> record, used only without a database
  problem: '',    // why there is no database
  chain: Promise.resolve(), // changes are made one after another
  channel: null,
  failures: 0,
};

const encoder = new TextEncoder();
const decoder = new TextDecoder();

// ---------------------------------------------------------------- status

function showStatus(text, trouble) {
  page.status.textContent = text;
  page.status.classList.toggle('trouble', !!trouble);
}

function updateButtons() {
  const busy = page.running !== null || page.starting || !page.ready;
  page.buttons.play.disabled = busy;
  page.buttons.edit.disabled = busy;
  page.buttons.reset.disabled = !page.ready;
  page.watch.disabled = busy;
  for (const button of page.levelList.querySelectorAll('button[data-needs-idle]')) button.disabled = busy;
}

// After what the last program wrote has reached the widget.
function showMenu() {
  page.term.write('', () => {
    page.term.reset();
    page.term.write(MENU_TEXT);
  });
}

// A line a program writes outside the console (a message before it ends).
function showProgramLine(text) {
  page.term.write(text.replace(/\n/g, '\r\n') + '\r\n');
}

// ------------------------------------------------------------ the widget

function makeTerminal() {
  const term = new Terminal({
    cols: COLS, rows: ROWS, scrollback: 0, fontFamily: FONT_FAMILY, fontSize: 16,
    lineHeight: 1, letterSpacing: 0, customGlyphs: true, drawBoldTextInBrightColors: false,
    cursorBlink: false, theme: PALETTE,
  });
  term.open(page.screen);
  // The canvas renderer draws block and box characters itself, filling each
  // cell whole, so they join without gaps at any size.
  const canvas = new CanvasAddon.CanvasAddon();
  term.loadAddon(canvas);
  keepDeviceCanvasSize(canvas._renderer);
  term.onData(handleTyped);
  // A text field with the keyboard blinks its caret, which costs the page
  // more than the idle game: the widget's field is read-only, which still
  // gives it every key press. The touch keys' keyboard button lifts that for
  // a phone's own keyboard while it is up.
  term.textarea.readOnly = true;
  term.textarea.addEventListener('focus', showFocus);
  term.textarea.addEventListener('blur', () => {
    term.textarea.readOnly = true;
    showFocus();
  });
  return term;
}

// The renderer sizes its canvases by the device pixels the browser reports
// for them. Under a phone's emulated density some browsers report CSS pixels
// there, and the picture, drawn at the real density, came out enlarged and
// cut off: a report far from the cells' own size is taken as that size.
// (Internals of the renderer; package-lock.json pins its version.)
function keepDeviceCanvasSize(renderer) {
  const reported = renderer._setCanvasDevicePixelDimensions.bind(renderer);
  renderer._setCanvasDevicePixelDimensions = (width, height) => {
    const cell = renderer.dimensions.device.cell;
    const wanted = [COLS * cell.width, ROWS * cell.height];
    const near = Math.abs(width - wanted[0]) <= 2 && Math.abs(height - wanted[1]) <= 2;
    reported(near ? width : wanted[0], near ? height : wanted[1]);
  };
}

// The widget tells its cell size only through its renderer's internals;
// package-lock.json pins the version this reads.
function cellSize() {
  const cell = page.term._core._renderService.dimensions.css.cell;
  return { width: cell.width, height: cell.height };
}

// The largest font whose 80 x 50 cells fit the picture's area. The renderer
// rounds a cell to whole device pixels (at the device's pixel density), so
// the cells line up on the pixel grid.
function fitTerminal() {
  const area = page.screen.getBoundingClientRect();
  let size = Math.min(MAX_FONT_PX, Math.max(MIN_FONT_PX, Math.floor(area.height / ROWS) + 2));
  // Steps of a quarter pixel meet every whole number of device pixels a
  // cell can be, also at a density such as 2.625.
  for (; size > MIN_FONT_PX; size -= FONT_STEP_PX) {
    page.term.options.fontSize = size;
    const cell = cellSize();
    if (cell.width * COLS <= area.width && cell.height * ROWS <= area.height) return;
  }
  page.term.options.fontSize = MIN_FONT_PX;
}

// Wide windows show the legend beside the picture; narrow ones behind the
// Keys button.
// The legend goes beside the picture where the picture, as tall as the
// window lets it be, leaves it room.
function placeLegend() {
  const cell = cellSize();
  const height = page.screen.getBoundingClientRect().height;
  const pictureWidth = height / ROWS * (cell.width / cell.height) * COLS;
  document.body.classList.toggle('wide', window.innerWidth - pictureWidth >= WIDE_LEGEND_PX);
}

function showFocus() {
  const focused = document.activeElement === page.term.textarea;
  document.body.classList.toggle('unfocused', !focused);
}

// Typed bytes go to the running program (and wake it), else to the menu.
function sendTyped(data) {
  const program = page.running;
  if (program !== null && page.watching && data !== 'p' && data !== 'x') return;
  if (program !== null) {
    for (const byte of encoder.encode(data)) {
      if (program.webInput.length < INPUT_QUEUE_MAX) program.webInput.push(byte);
    }
    wake(program);
    return;
  }
  if (data === 'g') startProgram('game');
  if (data === 'e') startProgram('editor');
}

function handleTyped(data) {
  sendTyped(data);
}

function wake(module) {
  if (module.webWake) module.webWake();
}

// -------------------------------------------------------------- storage

function requestDone(request) {
  return new Promise((resolve, reject) => {
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
}

function transactionDone(transaction) {
  return new Promise((resolve, reject) => {
    transaction.oncomplete = () => resolve();
    transaction.onerror = () => reject(transaction.error);
    transaction.onabort = () => reject(transaction.error || new Error('the browser gave the change up'));
  });
}

async function openDatabase() {
  if (typeof indexedDB === 'undefined' || indexedDB === null) throw new Error('this browser has no IndexedDB');
  const request = indexedDB.open(DB_NAME, DB_VERSION);
  request.onupgradeneeded = () => {
    if (!request.result.objectStoreNames.contains(FILE_STORE)) request.result.createObjectStore(FILE_STORE);
  };
  const db = await requestDone(request);
  db.onversionchange = () => db.close();
  return db;
}

// Earlier versions of the page kept the folder as a whole in another
// database; its files are taken over once, where no record of that path
// exists yet.
async function takeOverOldFolderStore(db) {
  const files = db.transaction(FILE_STORE, 'readonly').objectStore(FILE_STORE);
  if (await requestDone(files.get(OLD_STORE_READ))) return;
  const known = indexedDB.databases ? await indexedDB.databases() : [{ name: OLD_DB_NAME }];
  const old = [];
  if (known.some(entry => entry.name === OLD_DB_NAME)) {
    const oldDb = await requestDone(indexedDB.open(OLD_DB_NAME));
    if (oldDb.objectStoreNames.contains(OLD_FILE_STORE)) {
      const store = oldDb.transaction(OLD_FILE_STORE, 'readonly').objectStore(OLD_FILE_STORE);
      const [keys, values] = await Promise.all([requestDone(store.getAllKeys()), requestDone(store.getAll())]);
      keys.forEach((key, i) => {
        const value = values[i];
        if (typeof key === 'string' && key.startsWith(PLAY_DIR + '/') && value && value.contents &&
            (value.mode & FILE_MODE_TYPE) === FILE_MODE_REGULAR) {
          old.push([key.slice(PLAY_DIR.length + 1), new Uint8Array(value.contents), +value.timestamp || Date.now()]);
        }
      });
    }
    oldDb.close();
  }
  const transaction = db.transaction(FILE_STORE, 'readwrite');
  const store = transaction.objectStore(FILE_STORE);
  const have = new Set(await requestDone(store.getAllKeys()));
  for (const [path, bytes, time] of old) {
    if (!have.has(path) && path !== 'OPTIONS.DAT') store.put({ bytes, time }, path);
  }
  store.put({ time: Date.now() }, OLD_STORE_READ);
  await transactionDone(transaction);
}

async function openStorage() {
  try {
    storage.db = await openDatabase();
    await takeOverOldFolderStore(storage.db);
  } catch (error) {
    storage.db = null;
    storage.memory = new Map();
    storage.problem = (error && error.message ? error.message : String(error)).replace(/\.$/, '');
    page.notice.textContent = 'This browser does not let the page keep files (' + storage.problem + '). ' +
      'The game plays, but the saved game and your levels last only until this page is closed.';
    page.notice.hidden = false;
    return;
  }
  if (typeof BroadcastChannel !== 'undefined') {
    storage.channel = new BroadcastChannel(CHANNEL_NAME);
    storage.channel.onmessage = event => takeOthersChanges(event.data.paths);
  }
}

// Every stored file as a Map of path -> { bytes, time }, read fresh.
async function readStoredFiles() {
  if (storage.db === null) return new Map(storage.memory);
  const store = storage.db.transaction(FILE_STORE, 'readonly').objectStore(FILE_STORE);
  const [keys, values] = await Promise.all([requestDone(store.getAllKeys()), requestDone(store.getAll())]);
  const files = new Map();
  keys.forEach((key, i) => {
    if (!String(key).startsWith(MARK_PREFIX)) files.set(key, values[i]);
  });
  return files;
}

// changes: [path, bytes or null to remove]. All are made together or none.
function changeStoredFiles(changes) {
  const step = async () => {
    if (changes.length === 0) return;
    const time = Date.now();
    if (storage.db === null) {
      for (const [path, bytes] of changes) {
        if (bytes === null) storage.memory.delete(path);
        else storage.memory.set(path, { bytes, time });
      }
      return;
    }
    const transaction = storage.db.transaction(FILE_STORE, 'readwrite');
    const store = transaction.objectStore(FILE_STORE);
    for (const [path, bytes] of changes) {
      if (bytes === null) store.delete(path);
      else store.put({ bytes: new Uint8Array(bytes), time }, path);
    }
    await transactionDone(transaction);
    if (storage.channel) storage.channel.postMessage({ paths: changes.map(([path]) => path) });
  };
  const done = storage.chain.then(step);
  storage.chain = done.catch(() => {});
  return done.catch(error => {
    storage.failures++;
    const names = changes.map(([path]) => path).join(', ');
    const reason = error && error.message ? error.message : String(error);
    showStatus('The browser did not store ' + names + ': ' + reason, true);
    console.error('storing ' + names + ' failed: ' + reason);
    throw error;
  });
}

// ------------------------------------------------- the program's folder

function absolutePath(FS, path) {
  const full = path.startsWith('/') ? path : FS.cwd() + '/' + path;
  return full.replace(/\/+/g, '/');
}

function relativePath(path) {
  return path.startsWith(PLAY_DIR + '/') ? path.slice(PLAY_DIR.length + 1) : null;
}

function makeFolders(FS, path) {
  const parts = path.split('/');
  let folder = '';
  for (const part of parts.slice(1, -1)) {
    folder += '/' + part;
    if (!FS.analyzePath(folder).exists) FS.mkdir(folder);
  }
}

// The entry of `folder` named `name` in any letter case, the exact name
// first, else the byte-wise smallest match: as the programs look names up.
function findEntry(FS, folder, name) {
  if (!FS.analyzePath(folder).exists) return null;
  const entries = FS.readdir(folder).filter(entry => entry !== '.' && entry !== '..');
  if (entries.includes(name)) return name;
  const lower = name.toLowerCase();
  const matches = entries.filter(entry => entry.toLowerCase() === lower).sort();
  return matches.length > 0 ? matches[0] : null;
}

// The working folder of a run: the stored files, the built-in levels where
// no file of their name is there, and the fixed step time.
function layOutWorkingFolder(module, stored) {
  const FS = module.FS;
  FS.mkdir(PLAY_DIR);
  for (const [path, record] of stored) {
    const full = PLAY_DIR + '/' + path;
    makeFolders(FS, full);
    FS.writeFile(full, record.bytes);
  }
  layBuiltIns(FS);
  FS.writeFile(PLAY_DIR + '/OPTIONS.DAT', OPTIONS_TEXT);
}

// The built-in levels go into the folder's LEVELS where it has no file of
// that name in any letter case, as the launcher lays them.
function layBuiltIns(FS) {
  const levels = PLAY_DIR + '/' + (findEntry(FS, PLAY_DIR, LEVELS_FOLDER) || LEVELS_FOLDER);
  if (!FS.analyzePath(levels).exists) FS.mkdir(levels);
  for (const [name, bytes] of page.builtIns) {
    if (findEntry(FS, levels, name) === null) FS.writeFile(levels + '/' + name, bytes);
  }
}

// Every file a program writes, renames or removes in its working folder is
// stored once the program's current file operation is over (a writer closes
// a temporary file and then renames it into place): what the folder then
// holds at that path is stored, or the record removed.
function watchWrites(module) {
  const FS = module.FS;
  module.touched = new Set();
  module.takingOthers = false;
  const touch = path => {
    if (module.takingOthers || typeof path !== 'string') return;
    const full = absolutePath(FS, path);
    if (relativePath(full) === null) return;
    module.touched.add(full);
    if (module.storeQueued) return;
    module.storeQueued = true;
    setTimeout(() => storeTouched(module), 0);
  };
  const close = FS.close;
  FS.close = function (stream) {
    const wrote = (stream.flags & 3) !== 0; // opened for writing
    const result = close.apply(FS, arguments);
    if (wrote) touch(stream.path);
    return result;
  };
  for (const name of ['rename', 'unlink']) {
    const operation = FS[name];
    FS[name] = function (...paths) {
      const result = operation.apply(FS, paths);
      for (const path of paths) touch(path);
      return result;
    };
  }
}

function storeTouched(module) {
  module.storeQueued = false;
  const FS = module.FS;
  const changes = [];
  for (const full of module.touched) {
    const info = FS.analyzePath(full);
    if (!info.exists) changes.push([relativePath(full), null]);
    else if (FS.isFile(info.object.mode)) changes.push([relativePath(full), FS.readFile(full)]);
  }
  module.touched.clear();
  return changeStoredFiles(changes).then(refreshLevelList, () => {});
}

// Files stored by the page itself or by another tab, taken into the running
// program's folder, so that its next look at them sees them; a built-in
// level whose stored copy went comes back. A watched recording plays in a
// folder of its own and takes nothing.
async function takeOthersChanges(paths) {
  refreshLevelList();
  const module = page.running;
  if (module === null || page.watching || !paths || paths.length === 0) return;
  const stored = await readStoredFiles();
  if (page.running !== module) return;
  const FS = module.FS;
  module.takingOthers = true;
  try {
    for (const path of paths) {
      const full = PLAY_DIR + '/' + path;
      const record = stored.get(path);
      if (record && record.bytes) {
        makeFolders(FS, full);
        FS.writeFile(full, record.bytes);
      } else if (FS.analyzePath(full).exists) {
        FS.unlink(full);
      }
    }
    layBuiltIns(FS);
  } finally {
    module.takingOthers = false;
  }
}

// --------------------------------------------------------------- levels

// The stored key of each half of the pair named `name` (folders after \),
// matched without regard to letter case as the programs match names.
function storedPairOf(stored, name) {
  const base = name.replace(/\\/g, '/').toLowerCase();
  const pick = extension => {
    const matches = [...stored.keys()].filter(key => key.toLowerCase() === base + extension).sort();
    return matches.length > 0 ? matches[0] : null;
  };
  return { map: pick('.map'), mst: pick('.mst') };
}

// Where a new pair of that name goes: its folders as they are already
// stored, in their letter case, else as named.
function newPairBase(stored, name) {
  const parts = name.split('\\');
  const folders = [];
  for (const part of parts.slice(0, -1)) {
    const prefix = folders.length > 0 ? folders.join('/') + '/' : '';
    const known = [...stored.keys()].map(key => key.split('/')).filter(key => key.length > folders.length + 1 &&
      key.slice(0, folders.length).join('/') + (folders.length ? '/' : '') === prefix &&
      key[folders.length].toLowerCase() === part.toLowerCase()).map(key => key[folders.length]).sort();
    folders.push(known.length > 0 ? known[0] : part);
  }
  return [...folders, parts[parts.length - 1]].join('/');
}

function builtInBytes(name) {
  const parts = name.split('\\');
  if (parts.length !== 2 || parts[0].toLowerCase() !== LEVELS_FOLDER.toLowerCase()) return null;
  const find = extension => {
    const entry = page.builtIns.find(([file]) => file.toLowerCase() === parts[1].toLowerCase() + extension);
    return entry ? entry[1] : null;
  };
  const map = find('.map');
  const mst = find('.mst');
  return map && mst ? { map, mst } : null;
}

// The level pairs stored: [name, { map, mst, size, time }], sorted by name.
function storedLevels(stored) {
  const halves = new Map();
  for (const [path, record] of stored) {
    const match = /^(.*)\.(map|mst)$/i.exec(path);
    if (!match || !record.bytes) continue;
    const key = match[1].toLowerCase();
    const entry = halves.get(key) || { base: match[1] };
    entry[match[2].toLowerCase()] = { path, record };
    halves.set(key, entry);
  }
  const levels = [];
  for (const entry of halves.values()) {
    if (!entry.map || !entry.mst) continue;
    levels.push([entry.base.replace(/\//g, '\\'), {
      map: entry.map.record.bytes, mst: entry.mst.record.bytes,
      size: entry.map.record.bytes.length + entry.mst.record.bytes.length,
      time: Math.max(entry.map.record.time || 0, entry.mst.record.time || 0),
    }]);
  }
  return levels.sort((a, b) => (a[0] < b[0] ? -1 : a[0] > b[0] ? 1 : 0));
}

// A level's name as the game can type it at the m prompt: letters, digits,
// - and _, folders separated by \. Other characters become _ (accents are
// dropped first); null when nothing of the name is left.
function mapLevelName(raw) {
  const parts = String(raw).split(/[\\/]+/).filter(part => part !== '');
  if (parts.length === 0 || parts.length > LEVEL_NAME_PARTS_MAX) return null;
  const mapped = parts.map(part => part.normalize('NFKD').replace(/[\u0300-\u036f]/g, '')
    .replace(/[^A-Za-z0-9_-]/g, '_').slice(0, LEVEL_NAME_PART_MAX));
  if (mapped.some(part => /^_*$/.test(part))) return null;
  return mapped.join('\\');
}

function sameBytes(a, b) {
  if (!a || !b || a.length !== b.length) return false;
  for (let i = 0; i < a.length; ++i) if (a[i] !== b[i]) return false;
  return true;
}

let levelChecker = null;

function openLevelChecker() {
  if (levelChecker === null) {
    levelChecker = createLevelCheck({ print: () => {}, printErr: () => {} }).then(module => {
      module.FS.mkdir('/check');
      module.FS.chdir('/check');
      return module;
    });
  }
  return levelChecker;
}

// Why the pair cannot be played, in the game's own words, or '' when the
// game's level reader loads it.
async function checkLevelPair(name, map, mst) {
  const leaf = name.split('\\').pop();
  for (const [bytes, file] of [[map, leaf + '.map'], [mst, leaf + '.mst']]) {
    if (bytes.length === 0) return file + ' is empty';
    if (bytes.length > LEVEL_FILE_MAX_BYTES) {
      return file + ' is ' + bytes.length + ' bytes, more than any level file (' + LEVEL_FILE_MAX_BYTES / 1024 + ' KB at most)';
    }
  }
  const checker = await openLevelChecker();
  checker.FS.writeFile(leaf + '.map', map);
  checker.FS.writeFile(leaf + '.mst', mst);
  try {
    return checker.ccall('CheckLevelPair', 'string', ['string', 'string'], [leaf + '.map', leaf + '.mst']);
  } finally {
    checker.FS.unlink(leaf + '.map');
    checker.FS.unlink(leaf + '.mst');
  }
}

// Checks a pair and stores it under `name`, asking before it replaces a
// different pair of that name (a built-in level counts). Returns whether the
// pair is stored.
async function storeLevelPair(name, map, mst, from) {
  const reason = await checkLevelPair(name, map, mst);
  if (reason !== '') {
    showStatus('The level ' + from + ' was refused: ' + reason + '. Nothing was stored.', true);
    return false;
  }
  const stored = await readStoredFiles();
  const old = storedPairOf(stored, name);
  const oldBytes = old.map || old.mst
    ? { map: old.map && stored.get(old.map).bytes, mst: old.mst && stored.get(old.mst).bytes }
    : builtInBytes(name);
  if (oldBytes !== null) {
    if (sameBytes(oldBytes.map, map) && sameBytes(oldBytes.mst, mst)) return true;
    if (!window.confirm('There is already a level named ' + name + ', different from the one ' + from +
                        '. Replace it?')) {
      showStatus('The level ' + name + ' was kept as it was; nothing was stored.');
      return false;
    }
  }
  const base = newPairBase(stored, name);
  const mapPath = old.map || base + '.map';
  const mstPath = old.mst || base + '.mst';
  try {
    await changeStoredFiles([[mapPath, map], [mstPath, mst]]);
  } catch (error) {
    return false;
  }
  await takeOthersChanges([mapPath, mstPath]);
  return true;
}

// ------------------------------------------------ the one-file container

// A level as one file: a text head line, the level's name, then each half
// as a line "map LENGTH" or "mst LENGTH" followed by exactly LENGTH bytes of
// the file and a line end. Lines end CR LF (LF alone is read too).
function packLevel(name, map, mst) {
  const parts = [
    encoder.encode(CONTAINER_HEAD + '\r\nname ' + name + '\r\nmap ' + map.length + '\r\n'), map,
    encoder.encode('\r\nmst ' + mst.length + '\r\n'), mst, encoder.encode('\r\n'),
  ];
  return joinBytes(parts);
}

function joinBytes(parts) {
  const bytes = new Uint8Array(parts.reduce((sum, part) => sum + part.length, 0));
  let at = 0;
  for (const part of parts) {
    bytes.set(part, at);
    at += part.length;
  }
  return bytes;
}

function unpackLevel(bytes) {
  let at = 0;
  const line = () => {
    const end = bytes.indexOf(10, at);
    if (end < 0 || end - at > 300) throw new Error('it is not a level file of this game');
    const text = decoder.decode(bytes.subarray(at, end)).replace(/\r$/, '');
    at = end + 1;
    return text;
  };
  const half = kind => {
    const match = new RegExp('^' + kind + ' (\\d{1,7})$').exec(line());
    if (!match) throw new Error('its ' + kind + ' part is missing');
    const length = Number(match[1]);
    if (at + length > bytes.length) throw new Error('its ' + kind + ' part is cut short');
    const part = bytes.slice(at, at + length);
    at += length;
    if (bytes[at] === 13) at++;
    if (bytes[at] !== 10) throw new Error('its ' + kind + ' part is longer than it says');
    at++;
    return part;
  };
  if (line() !== CONTAINER_HEAD) throw new Error('it is not a level file of this game');
  const name = /^name (.+)$/.exec(line());
  if (!name) throw new Error('it names no level');
  return { name: name[1], map: half('map'), mst: half('mst') };
}

// --------------------------------------------------------- upload, link

function splitExtension(fileName) {
  const match = /^(.*?)(\.[^.]*)?$/.exec(fileName);
  return { base: match[1], extension: (match[2] || '').toLowerCase() };
}

// A name that had to change says so.
function nameNote(raw, name) {
  return raw === name ? '' : ' (as ' + name + ': the game types only letters, digits, - and _ in a name)';
}

async function uploadLevel(fileList) {
  const files = Array.from(fileList);
  if (files.length === 0) return;
  const listed = files.map(file => file.name).join(' and ');
  const refuse = reason => showStatus(listed + ' was refused: ' + reason + '. Nothing was stored.', true);
  const tooLarge = files.find(file => file.size > 2 * LEVEL_FILE_MAX_BYTES + 1024);
  if (tooLarge) return refuse(tooLarge.name + ' is ' + tooLarge.size + ' bytes, far more than a level');
  const parts = files.map(file => Object.assign(splitExtension(file.name), { file }));
  let raw;
  let map;
  let mst;
  if (parts.length === 1 && parts[0].extension === CONTAINER_EXTENSION) {
    let level;
    try {
      level = unpackLevel(new Uint8Array(await parts[0].file.arrayBuffer()));
    } catch (error) {
      return refuse(error.message);
    }
    ({ name: raw, map, mst } = level);
  } else if (parts.length === 1 && ['.map', '.mst'].includes(parts[0].extension)) {
    return refuse('it is one half of a level: choose its .map and its .mst together, or a ' +
                  CONTAINER_EXTENSION + ' file');
  } else if (parts.length === 2) {
    const mapPart = parts.find(part => part.extension === '.map');
    const mstPart = parts.find(part => part.extension === '.mst');
    if (!mapPart || !mstPart || mapPart.base.toLowerCase() !== mstPart.base.toLowerCase()) {
      return refuse('a level is a .map and a .mst of the same name');
    }
    raw = mapPart.base;
    [map, mst] = await Promise.all([mapPart, mstPart].map(async part => new Uint8Array(await part.file.arrayBuffer())));
  } else {
    return refuse('choose one level: its ' + CONTAINER_EXTENSION + ' file, or its .map and .mst together');
  }
  const name = mapLevelName(raw);
  if (name === null) return refuse('its name ' + JSON.stringify(raw) + ' has nothing the game can type');
  if (await storeLevelPair(name, map, mst, 'from ' + listed)) {
    showStatus('Stored the level ' + name + nameNote(raw, name) + '. Play it from My levels, or with m and ' +
               name + ' in the game.');
  }
}

async function squeeze(bytes, stream) {
  const flowing = new Blob([bytes]).stream().pipeThrough(stream);
  const reader = flowing.getReader();
  const chunks = [];
  let length = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    length += value.length;
    if (length > LEVEL_FILE_MAX_BYTES) {
      reader.cancel();
      throw new Error('a file of the link unpacks to more than any level file');
    }
    chunks.push(value);
  }
  return joinBytes(chunks);
}

function toBase64Url(bytes) {
  let text = '';
  for (const byte of bytes) text += String.fromCharCode(byte);
  return btoa(text).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

function fromBase64Url(text) {
  if (!/^[A-Za-z0-9_-]*$/.test(text)) throw new Error('it holds characters a link to a level has not');
  const binary = atob(text.replace(/-/g, '+').replace(/_/g, '/') + '='.repeat((4 - text.length % 4) % 4));
  return Uint8Array.from(binary, ch => ch.charCodeAt(0));
}

// The link that holds the level itself: #level=NAME&map=M&mst=S, M and S
// the unpadded base64url of the raw deflate (RFC 1951) of each file.
async function shareLink(name, map, mst) {
  const pack = async bytes => toBase64Url(await squeeze(bytes, new CompressionStream('deflate-raw')));
  const here = location.href.replace(/#.*$/, '');
  return here + '#level=' + encodeURIComponent(name) + '&map=' + await pack(map) + '&mst=' + await pack(mst);
}

async function openSharedLink() {
  if (!location.hash.startsWith('#level=')) return;
  const fields = new URLSearchParams(location.hash.slice(1));
  history.replaceState(null, '', location.href.replace(/#.*$/, ''));
  const raw = fields.get('level') || '';
  let map;
  let mst;
  try {
    if (!fields.has('map') || !fields.has('mst')) throw new Error('it lacks the level\'s map or mst');
    const unpack = text => squeeze(fromBase64Url(text), new DecompressionStream('deflate-raw'));
    [map, mst] = await Promise.all([unpack(fields.get('map')), unpack(fields.get('mst'))]);
  } catch (error) {
    showStatus('The link to the level ' + raw + ' is damaged: ' + (error.message || error) + '. Nothing was stored.', true);
    return;
  }
  const name = mapLevelName(raw);
  if (name === null) {
    showStatus('The link names its level ' + JSON.stringify(raw) + ', nothing the game can type. Nothing was stored.', true);
    return;
  }
  if (!(await storeLevelPair(name, map, mst, 'in the link'))) return;
  showStatus('Stored the level ' + name + ' from the link' + nameNote(raw, name) + '.');
  await startProgram('game', 'm' + name + '\r');
}

function offerDownload(name, bytes) {
  const link = document.createElement('a');
  link.href = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
  link.download = name;
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 1000);
}

// ----------------------------------------------------------- My levels

function levelButton(label, needsIdle, action) {
  const button = document.createElement('button');
  button.textContent = label;
  if (needsIdle) button.dataset.needsIdle = '1';
  button.addEventListener('click', () => action().catch(error => showStatus(String(error), true)));
  return button;
}

async function deleteLevel(name) {
  const stored = await readStoredFiles();
  const pair = storedPairOf(stored, name);
  const paths = [pair.map, pair.mst].filter(path => path !== null);
  if (paths.length === 0) return refreshLevelList();
  const builtIn = builtInBytes(name) !== null ? ' (the built-in level of that name comes back)' : '';
  if (!window.confirm('Delete the level ' + name + ' from this browser' + builtIn + '?')) return;
  await changeStoredFiles(paths.map(path => [path, null]));
  await takeOthersChanges(paths);
  showStatus('Deleted the level ' + name + '.');
}

async function refreshLevelList() {
  const stored = await readStoredFiles();
  const levels = storedLevels(stored);
  const list = page.levelList;
  list.textContent = '';
  if (levels.length === 0) {
    const empty = document.createElement('p');
    empty.className = 'empty';
    empty.textContent = 'No levels of your own yet: save one in the editor (q), or load one from your disk.';
    list.appendChild(empty);
  }
  listRecordings(stored);
  for (const [name, level] of levels) {
    const row = document.createElement('div');
    row.className = 'level';
    row.dataset.name = name;
    const title = document.createElement('span');
    title.className = 'name';
    title.textContent = name;
    const facts = document.createElement('span');
    facts.className = 'facts';
    facts.textContent = level.size + ' bytes, ' + new Date(level.time).toLocaleString();
    row.append(title, facts,
      levelButton('Play', true, () => startProgram('game', 'm' + name + '\r')),
      levelButton('Download', false, async () => {
        offerDownload(name.split('\\').pop() + CONTAINER_EXTENSION, packLevel(name, level.map, level.mst));
        showStatus('Downloading ' + name.split('\\').pop() + CONTAINER_EXTENSION + ' (the whole level in one file).');
      }),
      levelButton('Share', false, async () => {
        const link = await shareLink(name, level.map, level.mst);
        page.shareLink.value = link;
        page.shareLink.hidden = false;
        page.shareLink.select();
        let copied = false;
        try {
          await navigator.clipboard.writeText(link);
          copied = true;
        } catch (refused) {
          copied = false;
        }
        showStatus((copied ? 'Copied the link to ' : 'The link to ') + name + ' is below the list: whoever opens it gets the level.');
      }),
      levelButton('Delete', false, () => deleteLevel(name)));
    list.appendChild(row);
  }
  updateButtons();
}

async function resetBuiltInLevels() {
  if (!window.confirm('Put the nine built-in levels back? Your own files of those names in LEVELS are replaced.')) return;
  const stored = await readStoredFiles();
  const builtIn = new Set(page.builtIns.map(([name]) => LEVELS_FOLDER.toLowerCase() + '/' + name.toLowerCase()));
  const paths = [...stored.keys()].filter(path => builtIn.has(path.toLowerCase()));
  await changeStoredFiles(paths.map(path => [path, null]));
  await takeOthersChanges(paths); // the running program gets the built-in files at once
  showStatus('The built-in levels are back.');
}

// ----------------------------------------------------------- recordings

// A key script as replay reads it: lines "FRAME KEYS" (empty lines and
// lines beginning with # skipped), the keys with the escapes \r \e \b \t
// \s \\ and \xHH. Returns [{ frame, keys: [byte] }].
function parseKeyScript(text) {
  const escapes = { r: 13, e: 27, b: 8, t: 9, s: 32, '\\': 92 };
  const lines = [];
  for (const line of text.split(/\r?\n/)) {
    if (line === '' || line.startsWith('#')) continue;
    const match = /^(\d+)(?: (.*))?$/.exec(line);
    if (!match) throw new Error('a line of the recording is not "FRAME KEYS": ' + line);
    const keys = [];
    const typed = match[2] || '';
    for (let i = 0; i < typed.length; ++i) {
      if (typed[i] !== '\\') {
        keys.push(typed.charCodeAt(i));
      } else if (typed[i + 1] === 'x') {
        keys.push(parseInt(typed.substr(i + 2, 2), 16));
        i += 3;
      } else {
        keys.push(escapes[typed[i + 1]]);
        i += 1;
      }
    }
    lines.push({ frame: Number(match[1]), keys });
  }
  return lines;
}

// The best runs the game recorded in RECORDS/: [file path, level name].
function storedRecordings(stored) {
  const runs = [];
  for (const [path, record] of stored) {
    const parts = path.split('/');
    if (parts.length !== 2 || parts[0].toLowerCase() !== RECORDS_FOLDER.toLowerCase() || !/\.keys$/i.test(parts[1])) continue;
    const head = /^# level (.*)$/m.exec(decoder.decode(record.bytes.subarray(0, 300)));
    runs.push([path, head ? head[1].replace(/\r$/, '') : parts[1]]);
  }
  return runs.sort();
}

function listRecordings(stored) {
  const choice = page.watch;
  choice.textContent = '';
  const option = (value, label) => {
    const entry = document.createElement('option');
    entry.value = value;
    entry.textContent = label;
    choice.appendChild(entry);
  };
  option('', 'Watch\u2026');
  for (const level of SOLUTION_LEVELS) option('solution:' + level, 'the solution of ' + level);
  option('solution:' + WHOLE_GAME, 'the whole game solved');
  for (const [path, level] of storedRecordings(stored)) option('run:' + path, 'my best run of ' + level);
}

// Plays a recording in a folder of its own: a solution with the built-in
// levels only, a best run with the player's files as they are stored; a
// SAVE.DAT names the built-in level a recording starts on with ]. Nothing
// of it is stored.
async function watchRecording(choice) {
  const [kind, what] = [choice.slice(0, choice.indexOf(':')), choice.slice(choice.indexOf(':') + 1)];
  let text;
  let level;
  let folder;
  if (kind === 'solution') {
    const answer = await fetch('levels/solutions/' + what + '.keys');
    if (!answer.ok) throw new Error('levels/solutions/' + what + '.keys: ' + answer.status);
    text = await answer.text();
    level = what;
    folder = new Map();
  } else {
    folder = await readStoredFiles();
    const record = folder.get(what);
    if (!record) throw new Error('the recording ' + what + ' is no longer stored');
    text = decoder.decode(record.bytes);
    level = (/^# level (.*)$/m.exec(text) || [, ''])[1].replace(/\r$/, '');
  }
  const number = SOLUTION_LEVELS.indexOf(level) + 1;
  if (number > 0) folder.set('SAVE.DAT', { bytes: encoder.encode(number + '\r\n'), time: Date.now() });
  const title = kind === 'solution' ? (what === WHOLE_GAME ? 'the whole game solved' : 'the solution of ' + what)
                                    : 'your best run of ' + level;
  // A recording's first line gives the game options that play its run as it went.
  const head = /^# game-options: (.*)\r?$/.exec(text.split('\n', 1)[0]);
  const options = head ? head[1].split(' ').filter(option => option !== '') : [];
  await startProgram('game', '', { title, lines: parseKeyScript(text), folder, options });
}

// ------------------------------------------------------------- programs

async function loadBuiltIns() {
  const list = await fetch('levels/list.txt').then(answer => {
    if (!answer.ok) throw new Error('levels/list.txt: ' + answer.status);
    return answer.text();
  });
  const names = list.split('\n').map(line => line.trim()).filter(line => line !== '');
  return Promise.all(names.map(async name => {
    const answer = await fetch('levels/' + name);
    if (!answer.ok) throw new Error('levels/' + name + ': ' + answer.status);
    return [name, new Uint8Array(await answer.arrayBuffer())];
  }));
}

function showPaused(paused) {
  document.body.classList.toggle('paused', paused);
}

// A program that quits brings the menu back; one that stops on an error
// leaves its last picture, with the message it wrote, as a terminal would.
function programEnded(module, title, exitCode) {
  if (module === null || page.running !== module) return;
  if (module.touched && module.touched.size > 0) storeTouched(module);
  page.running = null;
  page.runningKind = null;
  page.watching = false;
  showPaused(false);
  if (exitCode === 0) {
    showMenu();
    showStatus('The ' + title + ' ended.');
  } else {
    page.term.write('\x1b[?25l');
    showStatus('The ' + title + ' stopped (exit code ' + exitCode + '). Press g or e, or a button, to start again.', true);
  }
  updateButtons();
}

// Starts a program on the stored files; `typed` are keys it finds waiting.
// With `watch` ({ title, lines, folder, options }) the game plays a
// recording in a folder of its own instead, with the recording's options.
async function startProgram(kind, typed, watch) {
  if (page.running !== null || page.starting || !page.ready) {
    if (page.running !== null) showStatus('First end the ' + PROGRAMS[page.runningKind].title + ' (x).', true);
    return;
  }
  const program = PROGRAMS[kind];
  page.starting = true;
  updateButtons();
  try {
    let module = null;
    const stored = watch ? watch.folder : await readStoredFiles();
    module = await program.factory()({
      webInput: [],
      webWrite: bytes => {
        page.writes++;
        page.term.write(bytes);
      },
      webEnded: exitCode => programEnded(module, program.title, exitCode),
      webHidden: document.hidden,
      webPausable: program.pausable,
      webShowPaused: showPaused,
      webWake: null,
      webFrames: 0,
      webScript: watch ? { lines: watch.lines, next: 0, over: false } : null,
      webScriptOver: () => showStatus('The recording is over; the game stays where it got to: x ends it.'),
      print: showProgramLine,
      printErr: showProgramLine,
      onAbort: what => {
        if (module === null) showStatus('The ' + program.title + ' did not start: ' + what, true);
        programEnded(module, program.title, -1);
      },
    });
    layOutWorkingFolder(module, stored);
    if (!watch) watchWrites(module);
    page.running = module;
    page.runningKind = kind;
    page.watching = !!watch;
    page.term.reset();
    page.term.focus();
    showStatus(watch ? 'Watching ' + watch.title + ': p pauses, x stops.' : '');
    if (typed) for (const byte of encoder.encode(typed)) module.webInput.push(byte);
    module.FS.chdir(PLAY_DIR);
    module.callMain(kind === 'game' ? (watch ? watch.options : GAME_OPTIONS) : []);
  } catch (error) {
    page.running = null;
    page.runningKind = null;
    showStatus('The ' + program.title + ' did not start: ' + error, true);
  } finally {
    page.starting = false;
    updateButtons();
  }
}

// ---------------------------------------------------------- touch keys

function touchScreen() {
  return window.matchMedia('(pointer: coarse)').matches || navigator.maxTouchPoints > 0;
}

function setUpTouchKeys() {
  const keys = byId('touch');
  keys.hidden = !touchScreen();
  for (const button of keys.querySelectorAll('button[data-key]')) {
    // Taken on the press, and without taking the focus from the console.
    button.addEventListener('pointerdown', event => {
      event.preventDefault();
      sendTyped(button.dataset.key);
    });
    button.addEventListener('click', event => event.preventDefault());
  }
  byId('soft-keyboard').addEventListener('click', () => {
    page.term.textarea.readOnly = false;
    page.term.focus();
  });
}

// ----------------------------------------------------------------- start

function setUpPage() {
  page.term = makeTerminal();
  setUpTouchKeys();
  placeLegend();
  fitTerminal();
  let refit = 0;
  window.addEventListener('resize', () => {
    clearTimeout(refit);
    refit = setTimeout(() => {
      placeLegend();
      fitTerminal();
    }, 100);
  });
  // A click anywhere on the picture or its margin gives the keyboard back.
  page.screen.addEventListener('mousedown', event => {
    event.preventDefault();
    page.term.focus();
  });
  page.buttons.play.addEventListener('click', () => startProgram('game'));
  page.buttons.edit.addEventListener('click', () => startProgram('editor'));
  page.buttons.reset.addEventListener('click', () => resetBuiltInLevels().catch(error => showStatus(String(error), true)));
  page.buttons.keys.addEventListener('click', () => document.body.classList.toggle('keys-open'));
  page.buttons.levels.addEventListener('click', () => {
    document.body.classList.toggle('levels-open');
    refreshLevelList();
  });
  page.buttons.fullscreen.addEventListener('click', () => {
    if (document.fullscreenElement) document.exitFullscreen();
    else document.documentElement.requestFullscreen().catch(error => showStatus('No fullscreen: ' + error.message, true));
  });
  page.watch.addEventListener('change', () => {
    const choice = page.watch.value;
    page.watch.value = '';
    if (choice !== '') watchRecording(choice).catch(error => showStatus('Cannot watch it: ' + (error.message || error), true));
  });
  page.upload.addEventListener('change', () => {
    uploadLevel(page.upload.files).catch(error => showStatus(String(error), true))
      .finally(() => { page.upload.value = ''; });
  });
  document.addEventListener('visibilitychange', () => {
    const module = page.running;
    if (module === null) return;
    module.webHidden = document.hidden;
    wake(module);
  });
  // Another tab's changes are announced; a return to this tab reads afresh.
  window.addEventListener('focus', refreshLevelList);
  window.addEventListener('hashchange', () => openSharedLink().catch(error => showStatus(String(error), true)));
  if ('serviceWorker' in navigator && window.isSecureContext) {
    navigator.serviceWorker.register('sw.js').catch(() => {}); // offline play is a bonus where it works
  }
}

async function openPage() {
  setUpPage();
  showMenu();
  page.term.focus();
  showFocus();
  await openStorage();
  try {
    page.builtIns = await loadBuiltIns();
    page.ready = true;
  } catch (error) {
    showStatus('The built-in levels did not load: ' + error, true);
  }
  updateButtons();
  await refreshLevelList();
  await openSharedLink();
}

// For tests and the curious: the cells as the page shows them.
window.cellQuest = {
  isReady: () => page.ready,
  isRunning: () => page.running !== null,
  hasStorage: () => storage.db !== null,
  start: startProgram,
  focus: () => page.term.focus(),
  frames: () => (page.running ? page.running.webFrames : 0),
  writes: () => page.writes, // pictures sent to the widget (frames that changed the screen)
  // Each row as [text, foreground, background]: one character and two colour
  // numbers per cell, -1 for the window's own colour.
  cells: () => {
    const buffer = page.term.buffer.active;
    const rows = [];
    for (let row = 0; row < ROWS; ++row) {
      const line = buffer.getLine(buffer.viewportY + row);
      const text = [];
      const fg = [];
      const bg = [];
      for (let column = 0; column < COLS; ++column) {
        const cell = line.getCell(column);
        text.push(cell.getChars() || ' ');
        fg.push(cell.isFgDefault() ? -1 : cell.getFgColor());
        bg.push(cell.isBgDefault() ? -1 : cell.getBgColor());
      }
      rows.push([text.join(''), fg, bg]);
    }
    return rows;
  },
  cellPixels: () => cellSize(),
};

openPage().catch(error => showStatus('The page did not open: ' + error, true));
