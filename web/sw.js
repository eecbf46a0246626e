// The page's service worker: keeps a copy of the site so that a page once
// visited plays without the network. Every request goes to the network first
// (an update of the site is seen at once) and falls back to the copy when
// the network does not answer. The player's files are not here: they live in
// the browser's storage (IndexedDB) either way.
'use strict';

const CACHE = 'cellquest-site-3';
const SITE_FILES = [
  './', 'index.html', 'page.js', 'notes.js', 'storage.js', 'folder.js', 'levels.js', 'scripts.js', 'touch.js',
  'style.css', 'manifest.webmanifest', 'icon.svg',
  'vendor/xterm.js', 'vendor/xterm.css', 'vendor/addon-canvas.js',
  'front.js', 'front.wasm', 'game.js', 'game.wasm', 'editor.js', 'editor.wasm', 'levelcheck.js', 'levelcheck.wasm',
  'levels/list.txt',
];

async function copySite() {
  const cache = await caches.open(CACHE);
  await cache.addAll(SITE_FILES);
  const list = await (await fetch('levels/list.txt')).text();
  const levels = list.split('\n').map(line => line.trim()).filter(line => line !== '');
  await cache.addAll(levels.map(name => 'levels/' + name));
  // The solutions the menu's Watch plays: one for each level file pair.
  const solutions = [...new Set(levels.map(name => name.replace(/\.[^.]*$/, '')))].concat(['all']);
  await cache.addAll(solutions.map(name => 'levels/solutions/' + name + '.keys'));
}

self.addEventListener('install', event => {
  event.waitUntil(copySite().then(() => self.skipWaiting()));
});

self.addEventListener('activate', event => {
  event.waitUntil(caches.keys()
    .then(names => Promise.all(names.filter(name => name !== CACHE).map(name => caches.delete(name))))
    .then(() => self.clients.claim()));
});

async function answer(request) {
  const cache = await caches.open(CACHE);
  try {
    // Revalidated, so that a plain server's cached answers never hide an update.
    const response = await fetch(request, { cache: 'no-cache' });
    if (response.ok) await cache.put(request, response.clone());
    return response;
  } catch (offline) {
    const copy = await cache.match(request, { ignoreSearch: true });
    if (copy) return copy;
    throw offline;
  }
}

self.addEventListener('fetch', event => {
  const request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
  event.respondWith(answer(request));
});
