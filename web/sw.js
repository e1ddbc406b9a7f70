// The page's service worker: the build's own files kept for starting without the network.
// scripts/web writes the build's files and their SHA-256 into the two lists below; a new build
// is a new worker with a cache of its own, filled only with files whose hashes match its list,
// so a page always runs one whole build. The flags and fonts fetched on need are kept as they come;
// everything else (ranking, country, level packs) goes to the network untouched: the game keeps
// the packs it downloads itself.
"use strict";
const build = "@BUILD@";
const files = @FILES@;  // [path relative to this worker, hex SHA-256]
const cacheName = "pairpile-" + build;

const hex = (buffer) => [...new Uint8Array(buffer)].map((b) => b.toString(16).padStart(2, "0")).join("");

// Asked of the server again, by its ETag: what the page downloaded just before comes from the
// browser's cache, and a file the server has changed since comes whole (and fails its hash).
async function fetchChecked(path, sha256) {
  const response = await fetch(new Request(path, { cache: "no-cache" }));
  if (!response.ok) throw new Error(`${path}: HTTP ${response.status}`);
  const body = await response.clone().arrayBuffer();
  const got = hex(await crypto.subtle.digest("SHA-256", body));
  // Another build on the server meanwhile: this one is not kept; the next visit tries the new one.
  if (got !== sha256) throw new Error(`${path} is not the file of build ${build}`);
  return response;
}

self.addEventListener("install", (event) => {
  event.waitUntil((async () => {
    const responses = await Promise.all(files.map(([path, sha256]) => fetchChecked(path, sha256)));
    const cache = await caches.open(cacheName);
    await Promise.all(files.map(([path], i) => cache.put(new URL(path, self.registration.scope).href, responses[i])));
  })());
});

self.addEventListener("activate", (event) => {
  event.waitUntil((async () => {
    for (const name of await caches.keys())
      if (name.startsWith("pairpile-") && name !== cacheName) await caches.delete(name);
    await self.clients.claim();
  })());
});

// A page that starts while a newer build waits asks it to take over before it loads the game.
self.addEventListener("message", (event) => {
  if (event.data === "take over") self.skipWaiting();
});

// The flags and the names' fallback font come from the server when first drawn: each is kept once
// fetched, in this build's cache, so a flag or name seen before draws offline too.
const onDemand = ["flags/", "fonts/"].map((folder) => new URL(folder, self.registration.scope).href);

async function keptOnceFetched(request, key) {
  const cache = await caches.open(cacheName);
  const kept = await cache.match(key);
  if (kept) return kept;
  const response = await fetch(request);
  if (response.ok) await cache.put(key, response.clone());
  return response;
}

const own = new Set(files.map(([path]) => new URL(path, self.registration.scope).href));

self.addEventListener("fetch", (event) => {
  const request = event.request;
  if (request.method !== "GET") return;
  const url = new URL(request.url);
  url.search = "";
  url.hash = "";
  let key = url.href;
  if (request.mode === "navigate" && key === self.registration.scope) key = new URL("index.html", key).href;
  if (!own.has(key)) {
    if (onDemand.some((folder) => key.startsWith(folder))) event.respondWith(keptOnceFetched(request, key));
    return;
  }
  event.respondWith((async () => {
    const cache = await caches.open(cacheName);
    return (await cache.match(key)) || fetch(request);
  })());
});
