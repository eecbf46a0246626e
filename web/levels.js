// The levels around the programs: the built-in level files, the level
// pairs the player keeps (My levels: play, download, share, delete), levels
// loaded from the player's disk, the one-file level and share links. Every
// pair is read by the game's own level reader (compiled into the page)
// before it is stored.
import { reasonOf, showStatus } from './notes.js';
import { loadScript } from './scripts.js';
import { changeStoredFiles, readStoredFiles } from './storage.js';

const LEVELS_FOLDER = 'LEVELS';
// A level file is a few kilobytes (80 x 50 numbers at most and short lists);
// anything far larger is not one.
const LEVEL_FILE_MAX_BYTES = 64 * 1024;
const LEVEL_NAME_PART_MAX = 40;
const LEVEL_NAME_PARTS_MAX = 4;
const CONTAINER_HEAD = 'cellquest-level 1';
const CONTAINER_EXTENSION = '.cqlevel';

const encoder = new TextEncoder();
const decoder = new TextDecoder();
const byId = id => document.getElementById(id);

// What the page around gives: play(name) starts the game on a stored level
// (false when a program is in the way), filesChanged(paths) takes stored
// changes into the running programs, busy() tells whether a program other
// than the menu runs.
const levelState = {
  builtIns: null, // [file name, bytes] of each built-in level file
  hooks: null,
  list: byId('level-list'),
  shareLink: byId('share-link'),
};

export function setUpLevels(hooks) {
  levelState.hooks = hooks;
}

export function builtInFiles() {
  return levelState.builtIns;
}

export async function loadBuiltIns() {
  const list = await fetch('levels/list.txt').then(answer => {
    if (!answer.ok) throw new Error('levels/list.txt: ' + answer.status);
    return answer.text();
  });
  const names = list.split('\n').map(line => line.trim()).filter(line => line !== '');
  levelState.builtIns = await Promise.all(names.map(async name => {
    const answer = await fetch('levels/' + name);
    if (!answer.ok) throw new Error('levels/' + name + ': ' + answer.status);
    return [name, new Uint8Array(await answer.arrayBuffer())];
  }));
  return levelState.builtIns;
}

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
    const entry = levelState.builtIns.find(([file]) => file.toLowerCase() === parts[1].toLowerCase() + extension);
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
    levelChecker = loadScript('levelcheck.js')
      .then(() => createLevelCheck({ print: () => {}, printErr: () => {} }))
      .then(module => {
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
  await levelState.hooks.filesChanged([mapPath, mstPath]);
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

export async function uploadLevel(fileList) {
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

export async function openSharedLink() {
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
    showStatus('The link to the level ' + raw + ' is damaged: ' + reasonOf(error) + '. Nothing was stored.', true);
    return;
  }
  const name = mapLevelName(raw);
  if (name === null) {
    showStatus('The link names its level ' + JSON.stringify(raw) + ', nothing the game can type. Nothing was stored.', true);
    return;
  }
  if (!(await storeLevelPair(name, map, mst, 'in the link'))) return;
  showStatus('Stored the level ' + name + ' from the link' + nameNote(raw, name) + '.');
  await levelState.hooks.play(name);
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
  button.addEventListener('click', () => action().catch(error => showStatus(reasonOf(error), true)));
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
  await levelState.hooks.filesChanged(paths);
  showStatus('Deleted the level ' + name + '.');
}

export async function refreshLevelList() {
  const stored = await readStoredFiles();
  const levels = storedLevels(stored);
  const list = levelState.list;
  list.textContent = '';
  if (levels.length === 0) {
    const empty = document.createElement('p');
    empty.className = 'empty';
    empty.textContent = 'No levels of your own yet: save one in the editor (q), or load one from your disk.';
    list.appendChild(empty);
  }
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
      levelButton('Play', true, () => levelState.hooks.play(name)),
      levelButton('Download', false, async () => {
        offerDownload(name.split('\\').pop() + CONTAINER_EXTENSION, packLevel(name, level.map, level.mst));
        showStatus('Downloading ' + name.split('\\').pop() + CONTAINER_EXTENSION + ' (the whole level in one file).');
      }),
      levelButton('Share', false, async () => {
        const link = await shareLink(name, level.map, level.mst);
        levelState.shareLink.value = link;
        levelState.shareLink.hidden = false;
        levelState.shareLink.select();
        let copied = false;
        try {
          await navigator.clipboard.writeText(link);
          copied = true;
        } catch (refused) {
          copied = false;
        }
        showStatus((copied ? 'Copied the link to ' + name + '; it is also' : 'The link to ' + name + ' is') +
                   ' below the list: whoever opens it gets the level.');
      }),
      levelButton('Delete', false, () => deleteLevel(name)));
    list.appendChild(row);
  }
  markIdleButtons();
}

// The buttons that start a program wait while one runs.
export function markIdleButtons() {
  const busy = levelState.hooks.busy();
  for (const button of levelState.list.querySelectorAll('button[data-needs-idle]')) button.disabled = busy;
}

export async function resetBuiltInLevels() {
  if (!window.confirm('Put the nine built-in levels and the bonus levels back? Your own files of those names in LEVELS are replaced.')) return;
  const stored = await readStoredFiles();
  const builtIn = new Set(levelState.builtIns.map(([name]) => LEVELS_FOLDER.toLowerCase() + '/' + name.toLowerCase()));
  const paths = [...stored.keys()].filter(path => builtIn.has(path.toLowerCase()));
  await changeStoredFiles(paths.map(path => [path, null]));
  await levelState.hooks.filesChanged(paths); // the running program gets the built-in files at once
  showStatus('The built-in levels are back.');
}
