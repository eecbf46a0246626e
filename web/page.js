// The page around the programs: the terminal widget that shows the 80 x 50
// console, the title menu (the same program as in the terminal, compiled
// for the page) and the programs it starts, the key legend, fullscreen, and
// what only the page has (My levels, uploads, share links, touch keys).
//
// Each run of a program is a fresh instance of its module, with a folder of
// its own laid out from the stored files (folder.js). When the menu starts a
// program, the page runs that program's module on the widget while the menu
// waits; when it ends, what it wrote is stored and taken into the menu's
// folder, and the menu goes on with the program's exit code and what it
// wrote to its standard error, as in the terminal.
import { changedFiles, layOutFolder, storeTouched, takeChanges, watchWrites, writeFiles } from './folder.js';
import {
  builtInFiles, loadBuiltIns, markIdleButtons, openSharedLink, refreshLevelList, resetBuiltInLevels,
  setUpLevels, uploadLevel,
} from './levels.js';
import { clearStatusOnActions, reasonOf, showStatus } from './notes.js';
import { changesSettled, hasStorage, openStorage, readStoredFiles } from './storage.js';
import { loadScript } from './scripts.js';
import { setUpTouchKeys } from './touch.js';

const COLS = 80;
const ROWS = 50;
const MIN_FONT_PX = 2;
const MAX_FONT_PX = 64;
const FONT_STEP_PX = 0.25;
const INPUT_QUEUE_MAX = 4096; // typed bytes kept while the program does not read them
const FONT_FAMILY = '"DejaVu Sans Mono", "Cascadia Mono", Consolas, Menlo, "Liberation Mono", monospace';
const WIDE_LEGEND_PX = 260; // room the key legend needs beside the picture
const REFIT_DELAY_MS = 100;
// Where the menu's folder holds the solutions it plays (the menu's web
// launch reads them there).
const SOLUTIONS_DIR = '/site/solutions';
const WHOLE_GAME = 'all';
// The menu's names for the programs it starts; on the page each is a module.
const MENU_ARGUMENTS = ['--game', 'game', '--editor', 'editor', '--setup', 'setup', '--launcher', 'cellquest'];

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

// Each program's module: its script, loaded the first time it runs, and the
// factory the script defines.
const PROGRAMS = {
  front: { script: 'front.js', factory: 'createFront', title: 'menu', pausable: false },
  game: { script: 'game.js', factory: 'createGame', title: 'game', pausable: true },
  editor: { script: 'editor.js', factory: 'createEditor', title: 'editor', pausable: false },
};

const byId = id => document.getElementById(id);
const encoder = new TextEncoder();

const page = {
  term: null,
  screen: byId('screen'),
  buttons: {
    reset: byId('reset-levels'), keys: byId('show-keys'), levels: byId('show-levels'), fullscreen: byId('fullscreen'),
  },
  upload: byId('upload'),
  menu: null,   // the menu's module while it runs
  child: null,  // the module of the program the menu (or the page) started, while it runs
  starting: false,
  menuOver: false, // the menu has ended: a key opens it again
  ready: false,
  solutions: new Map(), // file name -> { bytes } of each solution the menu plays
  nextMenu: null, // the promise of a menu's module made ahead, before the menu starts
  scriptNextGame: null, // the test seam: key script bytes for the next game
  legendShown: false,
  writes: 0,
};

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
  term.onData(sendTyped);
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

// The legend goes beside the picture where the picture, as tall as the
// window lets it be, leaves it room; else it is behind the Keys button.
function placeLegend() {
  const cell = cellSize();
  const height = page.screen.getBoundingClientRect().height;
  const pictureWidth = height / ROWS * (cell.width / cell.height) * COLS;
  document.body.classList.toggle('wide', window.innerWidth - pictureWidth >= WIDE_LEGEND_PX);
}

function refit() {
  placeLegend();
  fitTerminal();
}

function showFocus() {
  const focused = document.activeElement === page.term.textarea;
  document.body.classList.toggle('unfocused', !focused);
}

function showPaused(paused) {
  document.body.classList.toggle('paused', paused);
}

// The legend shows the keys of the program in front: the editor's while it
// runs, else the game's; the touch keys are the menu's while it is in front.
function showKeysOf(kind) {
  document.body.classList.toggle('editing', kind === 'editor');
  document.body.classList.toggle('in-menu', kind === 'front');
}

// A line a program writes outside the console (a message before it ends).
function showProgramLine(text) {
  page.term.write(text.replace(/\n/g, '\r\n') + '\r\n');
}

// Typed bytes go to the program in front (and wake it); after the menu has
// ended, a key opens it again.
function sendTyped(data) {
  const program = page.child || page.menu;
  if (program === null) {
    if (page.menuOver && page.ready && !page.starting) startMenu();
    return;
  }
  for (const byte of encoder.encode(data)) {
    if (program.webInput.length < INPUT_QUEUE_MAX) program.webInput.push(byte);
  }
  wake(program);
}

function wake(module) {
  if (module.webWake) module.webWake();
}

function updateButtons() {
  page.buttons.reset.disabled = !page.ready;
  markIdleButtons();
}

// ------------------------------------------------------------- programs

// A fresh module of the program; `own` adds to or overrides the common
// parts. Only the module in front (the menu or its program) draws.
async function instantiate(kind, own) {
  const program = PROGRAMS[kind];
  await loadScript(program.script);
  const module = Object.assign({
    webInput: [],
    webWrite: bytes => {
      if (module !== page.child && module !== page.menu) return;
      page.writes++;
      page.term.write(bytes);
    },
    webEnded: exitCode => programEnded(module, exitCode),
    webHidden: document.hidden,
    webPausable: program.pausable,
    webShowPaused: showPaused,
    webWake: null,
    webFrames: 0,
    webScript: null,
    webScriptOver: () => showStatus('The recording is over; the game stays where it got to: x ends it.'),
    title: program.title,
    captured: '',
    print: showProgramLine,
    printErr: showProgramLine,
    onAbort: what => {
      module.captured += 'It stopped: ' + what + '\n';
      programEnded(module, 1);
    },
  }, own);
  return window[program.factory](module);
}

function programEnded(module, exitCode) {
  if (module.ended) return;
  module.ended = true;
  if (module === page.menu) menuEnded(module, exitCode);
  else if (module === page.child) childEnded(module, exitCode);
}

// A menu's module, not yet started.
function makeMenu() {
  let module = null;
  const made = instantiate('front', { webRunProgram: (name, args, watch) => runForMenu(module, name, args, watch) });
  return made.then(instance => {
    module = instance;
    return instance;
  });
}

// The menu on the stored files, with the solutions it plays beside them.
async function startMenu() {
  page.menuOver = false;
  page.starting = true;
  try {
    const making = page.nextMenu || makeMenu();
    page.nextMenu = null;
    const [stored, module] = await Promise.all([readStoredFiles(), making]);
    layOutFolder(module, stored, builtInFiles());
    writeFiles(module.FS, SOLUTIONS_DIR, page.solutions);
    watchWrites(module, refreshLevelList);
    page.menu = module;
    page.term.reset();
    showKeysOf('front');
    module.callMain(MENU_ARGUMENTS);
  } catch (error) {
    page.menuOver = true;
    showStatus('The menu did not start: ' + reasonOf(error), true);
  } finally {
    page.starting = false;
    updateButtons();
  }
}

function menuEnded(module, exitCode) {
  if (module.touched.size > 0) storeTouched(module);
  page.menu = null;
  page.menuOver = true;
  showPaused(false);
  if (exitCode === 0) showStatus('The menu ended: press a key to open it again.');
  else showStatus('The menu stopped (exit code ' + exitCode + '): press a key to open it again.', true);
}

// What the menu asked for: a program of the page, or a word why not. A
// watched game is given the bytes of the key script the menu named.
async function runForMenu(menu, name, args, watch) {
  if (!(name in PROGRAMS) || name === 'front') {
    return { code: -1, captured: 'The program ' + name + ' runs in the terminal, not on this page.\n' };
  }
  if (watch) {
    try {
      watch.bytes = menu.FS.readFile(watch.script);
    } catch (error) {
      return { code: -1, captured: 'The key script ' + watch.script + ' cannot be read.\n' };
    }
  }
  // What the menu wrote is stored before the program reads the stored files.
  if (menu.storeQueued) storeTouched(menu);
  await changesSettled();
  return runChild(name, args, watch, menu);
}

// A watched game plays in a folder of its own, which nothing is stored
// from: the built-in levels alone or the player's stored files, the
// player's step time, and a SAVE.DAT naming the level it starts on.
async function watchFolder(watch) {
  const stored = await readStoredFiles();
  const folder = watch.builtinOnly
    ? new Map([...stored].filter(([path]) => path.toLowerCase() === 'options.dat'))
    : stored;
  if (watch.saveLevel > 0) folder.set('SAVE.DAT', { bytes: encoder.encode(watch.saveLevel + '\r\n') });
  return folder;
}

// A recording's first line gives the game options that play its run as it
// went (the state it began with); a script without that line has none.
function recordingOptions(bytes) {
  const end = bytes.indexOf(10);
  const first = new TextDecoder('latin1').decode(end < 0 ? bytes : bytes.subarray(0, end));
  const head = /^# game-options: (.*?)\r?$/.exec(first);
  return head ? head[1].split(' ').filter(option => option !== '') : [];
}

// Runs a program in front of the menu (or, with menu null, alone) and
// resolves with { code, captured } when it ends; code -1 when it did not
// start.
function runChild(kind, args, watch, menu) {
  return new Promise(resolve => {
    const begin = async () => {
      page.starting = true;
      updateButtons();
      try {
        const folder = watch ? await watchFolder(watch) : await readStoredFiles();
        const script = watch ? watch.bytes : kind === 'game' ? page.scriptNextGame : null;
        if (kind === 'game') page.scriptNextGame = null;
        const module = await instantiate(kind, {
          webScript: script,
          printErr: text => {
            module.captured += text + '\n';
            if (menu === null) showProgramLine(text);
          },
        });
        module.whenEnded = resolve;
        module.parent = menu;
        module.watched = !!watch;
        layOutFolder(module, folder, builtInFiles());
        if (!watch) watchWrites(module, programStored);
        page.child = module;
        page.term.reset();
        page.term.focus();
        showKeysOf(kind);
        if (watch) showStatus('Watching: p pauses, x stops.');
        module.callMain(watch ? args.concat(recordingOptions(watch.bytes)) : args);
        if (module._GameFrame && !module.ended) driveFrames(module);
      } catch (error) {
        page.child = null;
        resolve({ code: -1, captured: 'The ' + PROGRAMS[kind].title + ' did not start: ' + reasonOf(error) + '\n' });
      } finally {
        page.starting = false;
        updateButtons();
      }
    };
    begin();
  });
}

// A program that does not wait inside itself (the game) is called again
// whenever the wait it asked for is over, and at once when the page has news
// for it (webWake): a typed key, the page hidden or shown. Its end unwinds
// out of the call, after it has told the page its exit code.
function driveFrames(module) {
  let timer = 0;
  let inside = false;
  const frame = () => {
    clearTimeout(timer);
    if (module.ended || inside) return;
    inside = true;
    let wait = -1;
    try {
      wait = module._GameFrame();
    } catch (thrown) {
      if (!(thrown && thrown.name === 'ExitStatus') && thrown !== 'unwind') throw thrown;
      return;
    } finally {
      inside = false;
    }
    if (wait >= 0 && !module.ended) timer = setTimeout(frame, wait);
  };
  module.webWake = frame;
  frame();
}

// The level pairs a program saved are said (the editor's save has no word of
// its own); the list of levels follows every change.
function programStored(changes) {
  refreshLevelList();
  const saved = changes.filter(([path, bytes]) => bytes !== null && /\.map$/i.test(path))
    .map(([path]) => path.replace(/\.map$/i, '').replace(/\//g, '\\'));
  if (saved.length > 0) showStatus('Saved the level ' + saved.join(', ') + ' in this browser.');
}

// What the program wrote is stored and, for the menu that started it, taken
// into the menu's folder before the menu goes on.
async function childEnded(module, exitCode) {
  page.child = null;
  showPaused(false);
  showKeysOf('front');
  if (!module.watched) {
    if (module.touched.size > 0) await storeTouched(module);
    if (module.parent !== null && module.parent === page.menu) {
      takeChanges(module.parent, changedFiles(module), builtInFiles());
    }
  }
  updateButtons();
  if (module.parent === null) {
    pageRunEnded(module, exitCode);
  } else {
    page.term.reset();
    module.whenEnded({ code: exitCode, captured: module.captured });
  }
}

// A game the page started (My levels, a link) brings a fresh menu back; one
// that stopped on an error leaves its last picture, with its message, until
// a key.
function pageRunEnded(module, exitCode) {
  if (exitCode === 0) {
    startMenu();
    return;
  }
  page.menuOver = true;
  page.term.write('\x1b[?25l');
  showStatus('The ' + module.title + ' stopped (exit code ' + exitCode + '): press a key for the menu.', true);
}

// The page's own way to a game (My levels' Play, a share link, the tests):
// the menu waiting for a key is dropped and opens afresh after the game.
async function startFromPage(kind, args) {
  if (page.child !== null || page.starting || !page.ready) {
    if (page.child !== null) showStatus('First end the ' + page.child.title + ' (x).', true);
    return false;
  }
  dropMenu();
  page.menuOver = false;
  runChild(kind, args, null, null);
  return true;
}

function playLevel(name) {
  return startFromPage('game', ['--record', '--load', name]);
}

// Files stored by the page itself or by another tab, taken into the running
// programs' folders; a watched game plays in a folder of its own.
async function filesChanged(paths) {
  refreshLevelList();
  if (!paths || paths.length === 0) return;
  const stored = await readStoredFiles();
  const files = new Map(paths.map(path => [path, stored.get(path) || null]));
  for (const module of [page.menu, page.child]) {
    if (module !== null && !module.watched && !module.ended) takeChanges(module, files, builtInFiles());
  }
}

// The page's own changes of the levels (an upload, a delete, a reset): the
// menu reads the folder when it starts and after each program, so a menu
// standing idle opens afresh to list them.
async function levelsChanged(paths) {
  await filesChanged(paths);
  if (page.menu !== null && page.child === null && !page.starting) {
    dropMenu();
    await startMenu();
  }
}

// The menu waiting for a key is let go: it draws and hears nothing more.
function dropMenu() {
  if (page.menu === null) return;
  page.menu.ended = true;
  page.menu = null;
}

// The solutions the menu's Watch plays: one for each built-in level pair,
// and the whole game.
async function loadSolutions() {
  const names = [...new Set(builtInFiles().map(([name]) => name.replace(/\.[^.]*$/, '')))].concat([WHOLE_GAME]);
  await Promise.all(names.map(async name => {
    const answer = await fetch('levels/solutions/' + name + '.keys');
    if (!answer.ok) throw new Error('levels/solutions/' + name + '.keys: ' + answer.status);
    page.solutions.set(name + '.keys', { bytes: new Uint8Array(await answer.arrayBuffer()) });
  }));
}

// ------------------------------------------------------------ the legend

// The colours of the console's 16 in the widget's palette, by number.
const CONSOLE_COLOURS = ['black', 'blue', 'green', 'cyan', 'red', 'magenta', 'yellow', 'white', 'brightBlack',
  'brightBlue', 'brightGreen', 'brightCyan', 'brightRed', 'brightMagenta', 'brightYellow', 'brightWhite'];

function legendRow(table, head, name, what) {
  const row = table.insertRow();
  row.appendChild(head);
  for (const text of name === null ? [what] : [name, what]) row.insertCell().textContent = text;
  return row;
}

function thingCells(cells) {
  const head = document.createElement('th');
  for (const [glyph, fg, bg] of cells) {
    const cell = document.createElement('span');
    cell.textContent = glyph;
    cell.style.color = PALETTE[CONSOLE_COLOURS[fg]];
    cell.style.backgroundColor = PALETTE[CONSOLE_COLOURS[bg]];
    head.appendChild(cell);
  }
  return head;
}

function headingRow(table, text) {
  const head = document.createElement('th');
  head.textContent = text;
  head.colSpan = 3;
  const row = table.insertRow();
  row.className = 'heading';
  row.appendChild(head);
}

// The keys, the things of a level, the bottom row and a jump's reach, from
// the menu's own tables (the keys page draws the same): once, from the first
// menu made.
function showLegend(module) {
  if (page.legendShown || !module._ThingsLegend) return;
  const text = module.UTF8ToString(module._ThingsLegend());
  if (text === '') return;
  const legend = JSON.parse(text);
  const keys = byId('game-keys');
  for (const [key, what] of legend.keys) {
    const head = document.createElement('th');
    head.textContent = key;
    legendRow(keys, head, null, what);
  }
  const things = byId('things');
  headingRow(things, 'Things in a level');
  for (const thing of legend.things) legendRow(things, thingCells(thing.cells), thing.name, thing.what);
  headingRow(things, 'The bottom row of the game');
  for (const part of legend.status) legendRow(things, thingCells(part.cells), part.name, part.what);
  byId('jump-reach').textContent = legend.jump.join(' ');
  page.legendShown = true;
}

// ------------------------------------------------------------ fullscreen

// Fullscreen shows the picture alone (and the touch keys, on a touch
// screen), as large as whole cells allow, with the keyboard the picture's.
function toggleFullscreen() {
  if (document.fullscreenElement) {
    document.exitFullscreen();
    return;
  }
  document.documentElement.requestFullscreen()
    .catch(error => showStatus('No fullscreen: ' + reasonOf(error), true));
}

function fullscreenChanged() {
  document.body.classList.toggle('fullscreen', !!document.fullscreenElement);
  refit();
  page.term.focus();
}

// ----------------------------------------------------------------- start

function setUpPage() {
  page.term = makeTerminal();
  setUpTouchKeys(sendTyped, page.term);
  setUpLevels({ play: playLevel, filesChanged: levelsChanged, busy: () => page.child !== null || page.starting || !page.ready });
  clearStatusOnActions();
  refit();
  let refitTimer = 0;
  window.addEventListener('resize', () => {
    clearTimeout(refitTimer);
    refitTimer = setTimeout(refit, REFIT_DELAY_MS);
  });
  // A click anywhere on the picture or its margin gives the keyboard back.
  page.screen.addEventListener('mousedown', event => {
    event.preventDefault();
    page.term.focus();
  });
  const reportFailure = error => showStatus(reasonOf(error), true);
  page.buttons.reset.addEventListener('click', () => resetBuiltInLevels().catch(reportFailure));
  page.buttons.keys.addEventListener('click', () => document.body.classList.toggle('keys-open'));
  page.buttons.levels.addEventListener('click', () => {
    document.body.classList.toggle('levels-open');
    refreshLevelList();
  });
  // The button keeps no focus: the keys stay the picture's.
  page.buttons.fullscreen.addEventListener('mousedown', event => event.preventDefault());
  page.buttons.fullscreen.addEventListener('click', toggleFullscreen);
  document.addEventListener('fullscreenchange', fullscreenChanged);
  page.upload.addEventListener('change', () => {
    uploadLevel(page.upload.files).catch(reportFailure).finally(() => { page.upload.value = ''; });
  });
  document.addEventListener('visibilitychange', () => {
    for (const module of [page.menu, page.child]) {
      if (module === null) continue;
      module.webHidden = document.hidden;
      wake(module);
    }
  });
  // Another tab's changes are announced; a return to this tab reads afresh.
  window.addEventListener('focus', refreshLevelList);
  window.addEventListener('hashchange', () => openSharedLink().catch(reportFailure));
  if ('serviceWorker' in navigator && window.isSecureContext) {
    navigator.serviceWorker.register('sw.js').catch(() => {}); // offline play is a bonus where it works
  }
}

async function openPage() {
  setUpPage();
  page.term.focus();
  showFocus();
  // The first menu is made meanwhile: it is the page's first sight.
  page.nextMenu = makeMenu();
  page.nextMenu.then(showLegend, () => {}); // a failure is said when the menu starts
  const levelsLoaded = loadBuiltIns().then(loadSolutions).then(() => { page.ready = true; }, error => {
    showStatus('The built-in levels did not load: ' + reasonOf(error), true);
  });
  await openStorage(filesChanged);
  await levelsLoaded;
  updateButtons();
  await refreshLevelList();
  if (!page.ready) return;
  await openSharedLink();
  if (page.child === null && !page.starting) await startMenu();
}

// For tests and the curious: the cells as the page shows them.
window.cellQuest = {
  isReady: () => page.ready,
  // The menu stands waiting for a key, with nothing in front of it.
  menuShown: () => page.menu !== null && page.child === null && !page.starting && page.writes > 0,
  isRunning: () => page.child !== null,
  running: () => (page.child ? page.child.title : page.menu ? 'menu' : ''),
  hasStorage,
  start: (kind, args) => startFromPage(kind, args || []),
  // The test seam of the menu's cases: the next game takes its keys from
  // this key script (as a watched game does) but plays in the player's
  // folder, which keeps what it writes.
  scriptNextGame: text => { page.scriptNextGame = encoder.encode(text); },
  focus: () => page.term.focus(),
  frames: () => (page.child ? page.child.webFrames : 0),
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

openPage().catch(error => showStatus('The page did not open: ' + reasonOf(error), true));
