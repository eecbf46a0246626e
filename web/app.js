// The page around the two programs: the terminal widget that shows the
// 80 x 50 console, the menu that starts the game or the editor, and the
// files they share. Each run gets a fresh instance of the program's module;
// its working folder /play lives in the browser's storage (IndexedDB), so the
// saved game and the player's own levels survive a reload.
'use strict';

const COLS = 80;
const ROWS = 50;
const PLAY_DIR = '/play';
const LEVELS_DIR = PLAY_DIR + '/LEVELS';
// The step time the game's frame pause is built on; a browser needs no
// calibration, so it is fixed.
const OPTIONS_TEXT = '4\r\n';
const MIN_FONT_PX = 4;
const INPUT_QUEUE_MAX = 4096; // typed bytes kept while the program does not read them
const FONT_FAMILY = '"DejaVu Sans Mono", "Cascadia Mono", Consolas, Menlo, "Liberation Mono", monospace';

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
  game: { factory: () => createGame, title: 'game' },
  editor: { factory: () => createEditor, title: 'editor' },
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
  '  The buttons above download a level or load one from your disk.',
].join('\r\n');

const page = {
  term: null,
  screen: document.getElementById('screen'),
  status: document.getElementById('status'),
  buttons: {
    play: document.getElementById('play'),
    edit: document.getElementById('edit'),
    download: document.getElementById('download'),
  },
  levelName: document.getElementById('level-name'),
  upload: document.getElementById('upload'),
  running: null,  // the module of the program that runs, or null
  starting: false,
  files: null,    // a module kept for file work while no program runs
  builtIns: null, // [name, bytes] of each built-in level file
  ready: false,
};

const sync = { chain: Promise.resolve(), pending: 0, stores: 0 };
const encoder = new TextEncoder();

// ---------------------------------------------------------------- status

function showStatus(text, trouble) {
  page.status.textContent = text;
  page.status.classList.toggle('trouble', !!trouble);
}

function updateButtons() {
  const busy = page.running !== null || page.starting || !page.ready;
  page.buttons.play.disabled = busy;
  page.buttons.edit.disabled = busy;
  page.buttons.download.disabled = !page.ready;
}

function showMenu() {
  page.term.reset();
  page.term.write(MENU_TEXT);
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
  term.loadAddon(new CanvasAddon.CanvasAddon());
  term.onData(handleTyped);
  return term;
}

// The widget tells its cell size only through its renderer's internals;
// package-lock.json pins the version this reads.
function cellSize() {
  const cell = page.term._core._renderService.dimensions.css.cell;
  return { width: cell.width, height: cell.height };
}

// The largest font whose 80 x 50 cells fit the window. The renderer rounds
// a cell to whole device pixels, so the cells line up on the pixel grid.
function fitTerminal() {
  const area = page.screen.getBoundingClientRect();
  let size = Math.max(MIN_FONT_PX, Math.floor(area.height / ROWS) + 2);
  for (; size > MIN_FONT_PX; --size) {
    page.term.options.fontSize = size;
    const cell = cellSize();
    if (cell.width * COLS <= area.width && cell.height * ROWS <= area.height) return;
  }
  page.term.options.fontSize = MIN_FONT_PX;
}

function handleTyped(data) {
  const program = page.running;
  if (program !== null) {
    for (const byte of encoder.encode(data)) {
      if (program.webInput.length < INPUT_QUEUE_MAX) program.webInput.push(byte);
    }
    return;
  }
  if (data === 'g') startProgram('game');
  if (data === 'e') startProgram('editor');
}

// ----------------------------------------------------------------- files

// Syncs run one after another: IndexedDB work of two at once could mix.
function queueSync(step) {
  sync.pending++;
  sync.chain = sync.chain.then(step).finally(() => { sync.pending--; });
  return sync.chain;
}

// populate: from the browser's storage into the module's files; else back.
function syncFiles(module, populate) {
  return new Promise(resolve => {
    module.FS.syncfs(populate, error => {
      if (error) showStatus('The browser did not store the files: ' + error, true);
      resolve();
    });
  });
}

// Stores the module's files once the program's current file operation is
// over (a writer closes a temporary file and then renames it into place).
function persistSoon(module) {
  if (module.persistQueued) return;
  module.persistQueued = true;
  queueSync(() => new Promise(resolve => setTimeout(resolve, 0)).then(() => {
    module.persistQueued = false;
    return syncFiles(module, false).then(() => { sync.stores++; });
  }));
}

// Every change a program makes in its working folder is stored at once.
function watchWrites(module) {
  const FS = module.FS;
  const inPlay = path => typeof path === 'string' && path.startsWith(PLAY_DIR + '/');
  const close = FS.close;
  FS.close = function (stream) {
    const wrote = (stream.flags & 3) !== 0; // opened for writing
    const result = close.apply(FS, arguments);
    if (wrote && inPlay(stream.path)) persistSoon(module);
    return result;
  };
  for (const name of ['rename', 'unlink', 'mkdir', 'rmdir']) {
    const operation = FS[name];
    FS[name] = function () {
      const result = operation.apply(FS, arguments);
      persistSoon(module);
      return result;
    };
  }
}

async function openModule(factory, hooks) {
  const module = await factory(Object.assign({
    webInput: [],
    webWrite: () => {},
    webEnded: () => {},
    print: showProgramLine,
    printErr: showProgramLine,
  }, hooks));
  module.FS.mkdir(PLAY_DIR);
  module.FS.mount(module.FS.filesystems.IDBFS, {}, PLAY_DIR);
  await queueSync(() => syncFiles(module, true));
  return module;
}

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

// The built-in levels are laid out afresh for every run, as in a terminal's
// working folder; the player's own levels go under other names.
function layOutWorkingFolder(module) {
  const FS = module.FS;
  if (!FS.analyzePath(LEVELS_DIR).exists) FS.mkdir(LEVELS_DIR);
  for (const [name, bytes] of page.builtIns) FS.writeFile(LEVELS_DIR + '/' + name, bytes);
  FS.writeFile(PLAY_DIR + '/OPTIONS.DAT', OPTIONS_TEXT);
}

// The entry of `folder` named `name` in any letter case, the exact name
// first, else the byte-wise smallest match: as the programs look names up.
function findEntry(FS, folder, name) {
  const entries = FS.readdir(folder).filter(entry => entry !== '.' && entry !== '..');
  if (entries.includes(name)) return name;
  const lower = name.toLowerCase();
  const matches = entries.filter(entry => entry.toLowerCase() === lower).sort();
  return matches.length > 0 ? matches[0] : null;
}

// The path of a level file named as in the programs (folders after \ or /).
function resolveName(FS, name) {
  let path = PLAY_DIR;
  for (const part of name.split(/[\\/]+/).filter(part => part !== '')) {
    if (!FS.isDir(FS.stat(path).mode)) return null;
    const found = findEntry(FS, path, part);
    if (found === null) return null;
    path += '/' + found;
  }
  return path === PLAY_DIR ? null : path;
}

// The files as they stand: the running program's, else those stored.
async function currentFiles() {
  if (page.running !== null) return page.running;
  if (page.files === null) {
    page.files = await openModule(PROGRAMS.game.factory(), {});
  } else {
    await queueSync(() => syncFiles(page.files, true));
  }
  return page.files;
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

async function downloadLevel() {
  const name = page.levelName.value.trim().replace(/\.(map|mst)$/i, '');
  if (name === '') {
    showStatus('Type the name of the level to download.', true);
    return;
  }
  const module = await currentFiles();
  const paths = ['.MAP', '.MST'].map(extension => resolveName(module.FS, name + extension));
  if (paths.some(path => path === null)) {
    showStatus('There is no level ' + name + ' (its .map and .mst files) here.', true);
    return;
  }
  for (const path of paths) offerDownload(path.split('/').pop(), module.FS.readFile(path));
  showStatus('Downloading ' + paths.map(path => path.split('/').pop()).join(' and ') + '.');
}

async function uploadLevel(fileList) {
  const files = Array.from(fileList);
  const wrong = files.filter(file => !/^[^\\/]+\.(map|mst)$/i.test(file.name));
  if (files.length === 0) return;
  if (wrong.length > 0) {
    showStatus(wrong[0].name + ' is not a level file (.map or .mst); nothing was loaded.', true);
    return;
  }
  const contents = await Promise.all(files.map(async file => [file.name, new Uint8Array(await file.arrayBuffer())]));
  const module = await currentFiles();
  const FS = module.FS;
  for (const [name, bytes] of contents) {
    // The same name in another letter case would stand beside the new file.
    let old;
    while ((old = findEntry(FS, PLAY_DIR, name)) !== null) FS.unlink(PLAY_DIR + '/' + old);
    FS.writeFile(PLAY_DIR + '/' + name, bytes);
  }
  await queueSync(() => syncFiles(module, false));
  const levels = [...new Set(contents.map(([name]) => name.replace(/\.(map|mst)$/i, '')))];
  showStatus('Loaded ' + contents.map(([name]) => name).join(', ') + '. In the game, m then ' + levels[0] + ' plays it.');
}

// ------------------------------------------------------------- programs

// A program that quits brings the menu back; one that stops on an error
// leaves its last picture, with the message it wrote, as a terminal would.
function programEnded(module, title, exitCode) {
  if (page.running !== module) return;
  page.running = null;
  persistSoon(module);
  if (exitCode === 0) {
    showMenu();
    showStatus('The ' + title + ' ended.');
  } else {
    page.term.write('\x1b[?25l');
    showStatus('The ' + title + ' stopped (exit code ' + exitCode + '). Press g or e, or a button, to start again.', true);
  }
  updateButtons();
}

async function startProgram(kind) {
  if (page.running !== null || page.starting || !page.ready) return;
  const program = PROGRAMS[kind];
  page.starting = true;
  updateButtons();
  try {
    let module = null;
    module = await openModule(program.factory(), {
      webWrite: bytes => page.term.write(bytes),
      webEnded: exitCode => programEnded(module, program.title, exitCode),
      onAbort: () => programEnded(module, program.title, -1),
    });
    layOutWorkingFolder(module);
    watchWrites(module);
    page.running = module;
    page.term.reset();
    page.term.focus();
    showStatus('');
    module.FS.chdir(PLAY_DIR);
    module.callMain([]);
  } catch (error) {
    page.running = null;
    showStatus('The ' + program.title + ' did not start: ' + error, true);
  } finally {
    page.starting = false;
    updateButtons();
  }
}

// ----------------------------------------------------------------- start

async function openPage() {
  page.term = makeTerminal();
  fitTerminal();
  let refit = 0;
  window.addEventListener('resize', () => {
    clearTimeout(refit);
    refit = setTimeout(fitTerminal, 100);
  });
  page.buttons.play.addEventListener('click', () => startProgram('game'));
  page.buttons.edit.addEventListener('click', () => startProgram('editor'));
  page.buttons.download.addEventListener('click', () => downloadLevel().catch(error => showStatus(String(error), true)));
  page.levelName.addEventListener('keydown', event => {
    if (event.key === 'Enter') page.buttons.download.click();
  });
  page.upload.addEventListener('change', () => {
    uploadLevel(page.upload.files).catch(error => showStatus(String(error), true))
      .finally(() => { page.upload.value = ''; });
  });
  showMenu();
  page.term.focus();
  try {
    page.builtIns = await loadBuiltIns();
    page.ready = true;
  } catch (error) {
    showStatus('The built-in levels did not load: ' + error, true);
  }
  updateButtons();
}

// For tests and the curious: the cells as the page shows them.
window.cellQuest = {
  isReady: () => page.ready,
  isRunning: () => page.running !== null,
  // How many times a program's changes went to the browser's storage, and
  // whether all of them have.
  storeCount: () => sync.stores,
  isStored: () => sync.pending === 0,
  start: startProgram,
  focus: () => page.term.focus(),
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

openPage();
