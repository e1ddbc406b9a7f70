// The page's profile in IndexedDB: what it writes while a big level is played, and how it lays
// out its records. A pile touched every two seconds writes a few kilobytes a minute, not the
// pile again and again; a three-float vector is one record; a profile stored by the earlier
// layout (a record per key) opens as it was and moves its vectors into records as they change.
//   node storage_test.js URL    the page served by pairpile-server --web (tests/web/run)
"use strict";
const { chromium } = require("playwright-core");

const url = process.argv[2];
const viewport = { width: 412, height: 732 };
let lines = [];

function fail(message) {
  console.error("storage test: " + message);
  if (lines.length) console.error("the page's console, last lines:\n  " + lines.slice(-10).join("\n  "));
  process.exit(1);
}

const dump = (page) => page.evaluate(() => JSON.parse(window.pairpile.dump()));
async function until(page, what, test, seconds = 30) {
  const end = Date.now() + seconds * 1000;
  let last = null;
  while (Date.now() < end) {
    try { last = await dump(page); } catch (e) { last = null; }  // loading, or a reload under way
    if (last && test(last)) return last;
    await page.waitForTimeout(100);
  }
  fail(`${what}: not within ${seconds} s; shown: ${last && last.ui.shown.join(", ")}`);
}
const menuShown = (d) => d.scene === 0 && d.ui.shown.includes("LoadSceneByNum") && d.frame > 5;
const onPage = (d, [x, y]) => ({ x: x * viewport.width / d.screen[0], y: viewport.height - y * viewport.height / d.screen[1] });
const pile = (d) => d.objects.filter((o) => o.active && o.tag === "object" && o.parent === null);

// Every record: {prefs: {key: [type, value]}, vectors: {key: [x, y, z]}} (a vector's key is
// in an array).
const records = (page) => page.evaluate(() => new Promise((done, failed) => {
  const open = indexedDB.open("/pairpile/prefs");
  open.onerror = () => failed(open.error);
  open.onsuccess = () => {
    const db = open.result;
    const tx = db.transaction("prefs", "readonly");
    const store = tx.objectStore("prefs"), keys = store.getAllKeys(), values = store.getAll();
    const out = { prefs: {}, vectors: {} };
    tx.oncomplete = () => {
      keys.result.forEach((k, i) => {
        if (Array.isArray(k)) out.vectors[k[0]] = Array.from(values.result[i]);
        else out.prefs[k] = values.result[i];
      });
      db.close();
      done(out);
    };
  };
}));
const floatBits = (f) => new Uint32Array(new Float32Array([f]).buffer)[0];

async function newPage(context) {
  const page = await context.newPage();
  lines = [];
  page.on("console", (m) => lines.push(m.text()));
  page.on("pageerror", (e) => fail("page error: " + e.message));
  return page;
}

// Level 40 (80 objects), settled, then a tap on a pile object every two seconds for 30 s: the
// bytes handed to IndexedDB (a record's key and value as stored), a minute's worth.
async function touchedPile(browser) {
  const context = await browser.newContext({ viewport, hasTouch: true, isMobile: true });
  const page = await newPage(context);
  await page.addInitScript(() => {
    window.storageBytes = 0;
    window.storageCounting = false;
    const size = (v) => {
      if (v === null || v === undefined) return 0;
      if (typeof v === "string") return 2 * v.length;
      if (typeof v === "number" || typeof v === "boolean") return 8;
      if (ArrayBuffer.isView(v)) return v.byteLength;
      if (Array.isArray(v)) return v.reduce((n, x) => n + size(x), 0);
      return Object.keys(v).reduce((n, k) => n + 2 * k.length + size(v[k]), 0);
    };
    const put = IDBObjectStore.prototype.put;
    IDBObjectStore.prototype.put = function (value, key) {
      if (window.storageCounting) window.storageBytes += size(value) + size(key);
      return put.apply(this, arguments);
    };
  });
  await page.goto(url);
  let d = await until(page, "the menu", menuShown, 40);
  await page.evaluate(() => window.pairpile.set({ PlayerName: { int: 40 } }));
  d = await dump(page);
  const play = d.ui.rects.LoadSceneByNum;
  await page.touchscreen.tap(onPage(d, [(play[0] + play[2]) / 2, (play[1] + play[3]) / 2]).x,
                             onPage(d, [(play[0] + play[2]) / 2, (play[1] + play[3]) / 2]).y);
  d = await until(page, "level 40", (d) => d.scene === 2 && d.statics.GameStaticClass.initLevelIsFinish && pile(d).length >= 80, 40);
  await page.waitForTimeout(6000);  // the pile falls and settles
  await page.evaluate(() => { window.storageBytes = 0; window.storageCounting = true; });
  const start = Date.now();
  for (let tap = 0; Date.now() - start < 30000; ++tap) {
    d = await dump(page);
    const objects = pile(d);
    if (objects.length) {
      const at = onPage(d, objects[tap % objects.length].screen);
      await page.touchscreen.tap(at.x, at.y);
    }
    await page.waitForTimeout(2000);
  }
  const minutes = (Date.now() - start) / 60000;
  const perMinute = (await page.evaluate(() => window.storageBytes)) / minutes;
  if ((await dump(page)).scene !== 2) fail("level 40 was left while it was played");
  // The whole pile once is some 80 x 9 records; every second of it would be megabytes a minute.
  if (perMinute > 64 * 1024) fail(`a touched pile wrote ${Math.round(perMinute)} bytes a minute to IndexedDB`);
  console.log(`storage test: level 40 touched every 2 s wrote ${Math.round(perMinute)} bytes a minute to IndexedDB`);
  await context.close();
}

// The records' layout: a vector is one record under its key in an array; a vector no longer
// whole goes back to a record per key; a profile of the earlier layout (a record per key) opens
// with its values and moves a vector into one record once it changes.
async function layout(browser) {
  const context = await browser.newContext({ viewport });
  let page = await newPage(context);
  await page.goto(url);
  await until(page, "the menu", menuShown, 40);
  await page.evaluate(() => window.pairpile.set({ TestSpotx: { float: 1.5 }, TestSpoty: { float: -2 }, TestSpotz: { float: 0.25 },
                                                  TestHalfx: { float: 3 }, TestHalfy: { int: 4 } }));
  let r = await records(page);
  if (JSON.stringify(r.vectors.TestSpot) !== JSON.stringify([1.5, -2, 0.25]))
    fail(`the vector TestSpot is stored as ${JSON.stringify(r.vectors.TestSpot)}`);
  if (r.prefs.TestSpotx || r.prefs.TestSpoty || r.prefs.TestSpotz) fail("the vector's entries are records of their own too");
  if (!r.prefs.TestHalfx || !r.prefs.TestHalfy || r.vectors.TestHalf) fail("an incomplete vector was not stored a record per key");
  await page.evaluate(() => window.pairpile.set({ TestSpoty: { int: 7 } }));
  r = await records(page);
  if (r.vectors.TestSpot) fail("a vector whose y became an int is still stored as a vector");
  if (!r.prefs.TestSpotx || r.prefs.TestSpoty[0] !== 0 || r.prefs.TestSpoty[1] !== 7 || !r.prefs.TestSpotz)
    fail(`a vector no longer whole left ${JSON.stringify(r.prefs)}`);

  // The earlier layout: the game's store closed, the database made again with a record per key,
  // the page reloaded.
  await page.evaluate(([bx, by, bz]) => new Promise((done, failed) => {
    Module.pairpileRecords.db.close();
    const gone = indexedDB.deleteDatabase("/pairpile/prefs");
    gone.onerror = () => failed(gone.error);
    gone.onsuccess = () => {
      const open = indexedDB.open("/pairpile/prefs", 1);
      open.onupgradeneeded = () => open.result.createObjectStore("prefs");
      open.onsuccess = () => {
        const tx = open.result.transaction("prefs", "readwrite");
        const store = tx.objectStore("prefs");
        store.put([0, 12], "PlayerName");
        store.put([1, bx], "OldSpotx");
        store.put([1, by], "OldSpoty");
        store.put([1, bz], "OldSpotz");
        tx.oncomplete = () => { open.result.close(); done(); };
      };
    };
  }), [floatBits(0.5), floatBits(1.25), floatBits(-3)]);
  await page.reload();
  let d = await until(page, "the menu after the reload", menuShown, 40);
  if (d.prefs.PlayerName.int !== 12) fail(`the earlier layout's profile came back at level ${d.prefs.PlayerName.int}`);
  const spot = ["x", "y", "z"].map((a) => d.prefs["OldSpot" + a] && d.prefs["OldSpot" + a].float);
  if (JSON.stringify(spot) !== JSON.stringify([0.5, 1.25, -3])) fail(`the earlier layout's vector came back as ${JSON.stringify(spot)}`);
  await page.evaluate(() => window.pairpile.set({ OldSpotx: { float: 2 } }));
  r = await records(page);
  if (JSON.stringify(r.vectors.OldSpot) !== JSON.stringify([2, 1.25, -3]) || r.prefs.OldSpotx || r.prefs.OldSpoty)
    fail(`a changed vector of the earlier layout is stored as ${JSON.stringify(r.vectors.OldSpot)} beside ${JSON.stringify(r.prefs)}`);
  await page.reload();
  d = await until(page, "the menu after the second reload", menuShown, 40);
  const moved = ["x", "y", "z"].map((a) => d.prefs["OldSpot" + a] && d.prefs["OldSpot" + a].float);
  if (JSON.stringify(moved) !== JSON.stringify([2, 1.25, -3])) fail(`the moved vector came back as ${JSON.stringify(moved)}`);
  console.log("storage test: vectors are one record each, an incomplete one a record per key, and the earlier layout opens and moves over");
  await context.close();
}

(async () => {
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
    args: ["--use-angle=swiftshader", "--enable-unsafe-swiftshader", "--disable-background-networking"],
  });
  const watchdog = setTimeout(() => fail("the run took more than 180 s"), 180000);
  try {
    await layout(browser);
    await touchedPile(browser);
  } finally {
    clearTimeout(watchdog);
    await browser.close();
  }
})().catch((e) => fail(e.stack || String(e)));
