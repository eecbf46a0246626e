// The working folder of each program the page runs: an in-memory folder
// PLAY_DIR of the program's own module, laid out from the stored files when
// the program starts. Every file the program then writes, renames or removes
// is stored (or removed) on its own; files stored meanwhile by the page or
// another tab are taken into its folder. The built-in levels are laid in
// only where the folder has no file of that name in any letter case, as the
// terminal launcher copies them, so a built-in level edited and saved by the
// player is the one that plays.
import { changeStoredFiles, PLAY_DIR } from './storage.js';

const LEVELS_FOLDER = 'LEVELS';
const OPTIONS_FILE = 'OPTIONS.DAT';
// The step time where the player has chosen none: the calibrated one, as a
// browser paces frames by its own clock and needs no calibration.
const OPTIONS_TEXT = '4\r\n';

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

// files: Map of path -> { bytes }, written below the folder `root`.
export function writeFiles(FS, root, files) {
  for (const [path, record] of files) {
    const full = root + '/' + path;
    makeFolders(FS, full);
    FS.writeFile(full, record.bytes);
  }
}

// The folder of a run: the stored files, the built-in levels where no file
// of their name is there, and the step time where none is chosen.
export function layOutFolder(module, stored, builtIns) {
  const FS = module.FS;
  FS.mkdir(PLAY_DIR);
  writeFiles(FS, PLAY_DIR, stored);
  layBuiltIns(FS, builtIns);
  if (findEntry(FS, PLAY_DIR, OPTIONS_FILE) === null) FS.writeFile(PLAY_DIR + '/' + OPTIONS_FILE, OPTIONS_TEXT);
  FS.chdir(PLAY_DIR);
}

// builtIns: [file name, bytes] of each built-in level file.
function layBuiltIns(FS, builtIns) {
  const levels = PLAY_DIR + '/' + (findEntry(FS, PLAY_DIR, LEVELS_FOLDER) || LEVELS_FOLDER);
  if (!FS.analyzePath(levels).exists) FS.mkdir(levels);
  for (const [name, bytes] of builtIns) {
    if (findEntry(FS, levels, name) === null) FS.writeFile(levels + '/' + name, bytes);
  }
}

// Every file the program writes, renames or removes in its folder is noted
// (module.touched, paths in the folder) and stored once the program's
// current file operation is over (a writer closes a temporary file and then
// renames it into place): what the folder then holds at that path is
// stored, or the record removed. afterStore(changes) runs once each batch is
// stored, with the [path, bytes or null] stored.
export function watchWrites(module, afterStore) {
  const FS = module.FS;
  module.touched = new Set();
  module.takingOthers = false;
  module.afterStore = afterStore;
  const touch = path => {
    if (module.takingOthers || typeof path !== 'string') return;
    const relative = relativePath(absolutePath(FS, path));
    if (relative === null) return;
    module.touched.add(relative);
    module.everTouched.add(relative);
    if (module.storeQueued) return;
    module.storeQueued = true;
    setTimeout(() => storeTouched(module), 0);
  };
  module.everTouched = new Set();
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

// The folder's file at a path: its bytes, or null when there is none.
function fileAt(FS, path) {
  const info = FS.analyzePath(PLAY_DIR + '/' + path);
  return info.exists && FS.isFile(info.object.mode) ? FS.readFile(PLAY_DIR + '/' + path) : null;
}

export function storeTouched(module) {
  module.storeQueued = false;
  const changes = [...module.touched].map(path => [path, fileAt(module.FS, path)]);
  module.touched.clear();
  return changeStoredFiles(changes).then(() => module.afterStore(changes), () => {});
}

// Files changed elsewhere (files: Map of path -> { bytes } or null, for a
// file that is gone), taken into a running program's folder so that its next
// look at them sees them; a built-in level whose stored copy went comes back.
export function takeChanges(module, files, builtIns) {
  const FS = module.FS;
  module.takingOthers = true;
  try {
    for (const [path, record] of files) {
      const full = PLAY_DIR + '/' + path;
      if (record && record.bytes) {
        makeFolders(FS, full);
        FS.writeFile(full, record.bytes);
      } else if (FS.analyzePath(full).exists) {
        FS.unlink(full);
      }
    }
    layBuiltIns(FS, builtIns);
  } finally {
    module.takingOthers = false;
  }
}

// What a program changed in its folder, as takeChanges takes it.
export function changedFiles(module) {
  const files = new Map();
  for (const path of module.everTouched) {
    const bytes = fileAt(module.FS, path);
    files.set(path, bytes === null ? null : { bytes });
  }
  return files;
}
