// The player's files: every file of the player's folder is one record of
// the browser's storage (IndexedDB), keyed by its path in the folder, so a
// tab never overwrites what it did not change. The other tabs are told of
// each change (BroadcastChannel). Where the browser gives the page no
// storage, the records are kept in memory until the page closes.
import { reasonOf, showNotice, showStatus } from './notes.js';

export const PLAY_DIR = '/play';
const DB_NAME = 'cellquest';
const DB_VERSION = 1;
const FILE_STORE = 'files';
const MARK_PREFIX = '#'; // keys of the page's own marks; no file path begins so
const OLD_STORE_READ = '#old-folder-store-read';
const OLD_DB_NAME = '/play'; // where earlier versions of the page kept the whole folder
const OLD_FILE_STORE = 'FILE_DATA';
const CHANNEL_NAME = 'cellquest-files';
const FILE_MODE_TYPE = 0o170000;
const FILE_MODE_REGULAR = 0o100000;

const storage = {
  db: null,
  memory: null,   // Map of path -> record, used only without a database
  problem: '',    // why there is no database
  chain: Promise.resolve(), // changes are made one after another
  channel: null,
};

export function hasStorage() {
  return storage.db !== null;
}

// Every change asked for so far has been made (or has failed).
export function changesSettled() {
  return storage.chain;
}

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

// onOthersChanges(paths) hears of the files another tab changed.
export async function openStorage(onOthersChanges) {
  try {
    storage.db = await openDatabase();
    await takeOverOldFolderStore(storage.db);
  } catch (error) {
    storage.db = null;
    storage.memory = new Map();
    storage.problem = reasonOf(error).replace(/\.$/, '');
    showNotice('This browser does not let the page keep files (' + storage.problem + '). ' +
               'The game plays, but the saved game and your levels last only until this page is closed.');
    return;
  }
  if (typeof BroadcastChannel !== 'undefined') {
    storage.channel = new BroadcastChannel(CHANNEL_NAME);
    storage.channel.onmessage = event => onOthersChanges(event.data.paths);
  }
}

// Every stored file as a Map of path -> { bytes, time }, read fresh.
export async function readStoredFiles() {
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
export function changeStoredFiles(changes) {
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
    const names = changes.map(([path]) => path).join(', ');
    const reason = reasonOf(error);
    showStatus('The browser did not store ' + names + ': ' + reason, true);
    console.error('storing ' + names + ' failed: ' + reason);
    throw error;
  });
}
