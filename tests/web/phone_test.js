// The page as a phone's app, in headless Chromium at a phone's size (412 x 915 CSS px, scale
// 2.6, touch): installable, started again without the network from what the service worker
// kept, and paused and stored when the page goes to the background.
//   node phone_test.js URL    the page served by pairpile-server --web (tests/web/run)
"use strict";
const { chromium } = require("playwright-core");
const fs = require("fs");
const os = require("os");
const path = require("path");

const url = process.argv[2];
const phone = { viewport: { width: 412, height: 915 }, deviceScaleFactor: 2.6, hasTouch: true, isMobile: true };
let lines = [];  // the current page's console

function fail(message) {
  console.error("phone test: " + message);
  const said = lines.filter((l) => !l.startsWith("[.WebGL"));
  if (said.length) console.error("the page's console, last lines:\n  " + said.slice(-15).join("\n  "));
  process.exit(1);
}

async function dump(page) {
  return JSON.parse(await page.evaluate(() => (window.pairpile && window.Module && Module.calledRun ? window.pairpile.dump() : "null")));
}

let lastDump = null;
async function until(page, what, test, seconds = 20) {
  const end = Date.now() + seconds * 1000;
  while (Date.now() < end) {
    let d = null;
    try { d = await dump(page); } catch (e) { d = null; }  // loading, or a reload under way
    if (d) lastDump = d;
    if (d && test(d)) return d;
    await page.waitForTimeout(100);
  }
  const l = lastDump;
  fail(`${what}: not within ${seconds} s; last dump: ${JSON.stringify(l && { scene: l.scene, ui: l.ui.shown, log: l.log })}`);
}

const menuShown = (d) => d.scene === 0 && d.ui.shown.includes("LoadSceneByNum") && d.frame > 5;
const pileBuilt = (d) => d.scene === 2 && d.statics.GameStaticClass.initLevelIsFinish &&
  d.objects.some((o) => o.active && o.tag === "object" && o.parent === null);
const paused = (d) => d.ui.shown.includes("PanelPause");
const rectCentre = (r) => [(r[0] + r[2]) / 2, (r[1] + r[3]) / 2];
function pagePoint(d, [x, y]) {
  const { width, height } = phone.viewport;
  return { x: x * width / d.screen[0], y: height - y * height / d.screen[1] };
}
const nextFrame = (page) => page.evaluate(() => new Promise((done) => requestAnimationFrame(() => done())));
async function tapWidget(page, cdp, d, name) {
  const rect = d.ui.rects[name];
  if (!rect) fail(`no ${name} to tap; shown: ${d.ui.shown.join(", ")}`);
  const point = pagePoint(d, rectCentre(rect));
  await cdp.send("Input.dispatchTouchEvent", { type: "touchStart", touchPoints: [point] });
  await nextFrame(page);
  await cdp.send("Input.dispatchTouchEvent", { type: "touchEnd", touchPoints: [] });
  await nextFrame(page);
}

async function newPage(context) {
  const page = await context.newPage();
  lines = [];
  page.on("console", (m) => lines.push(m.text()));
  page.on("pageerror", (e) => fail("page error: " + e.message));
  return { page, cdp: await context.newCDPSession(page) };
}

// A first visit makes the page installable and keeps the build; without the network the game
// starts from it and plays a built-in level; the server's answers are never kept.
// A browser profile on disk: Chromium offers no install in a throwaway (incognito) one.
async function installAndStartOffline() {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "pairpile-phone-test-"));
  const context = await chromium.launchPersistentContext(profile, { ...launch, ...phone });
  const { page, cdp } = await newPage(context);
  await page.goto(url);
  await until(page, "the menu", menuShown, 40);
  const controlled = await page.evaluate(async () => {
    await navigator.serviceWorker.ready;
    for (let i = 0; i < 100 && !navigator.serviceWorker.controller; ++i) await new Promise((r) => setTimeout(r, 100));
    return !!navigator.serviceWorker.controller;
  });
  if (!controlled) fail("no service worker controls the page after the first visit");
  const { installabilityErrors } = await cdp.send("Page.getInstallabilityErrors");
  if (installabilityErrors.length) fail(`the page is not installable: ${JSON.stringify(installabilityErrors)}`);
  const { errors } = await cdp.send("Page.getAppManifest");
  if (errors.length) fail(`the manifest has errors: ${JSON.stringify(errors)}`);

  // Once more under the worker, so that the menu's ranking and country requests pass through it.
  await page.reload();
  await until(page, "the menu under the service worker", (d) => menuShown(d) && d.prefs.PlayerPosition !== undefined, 40);
  const kept = await page.evaluate(async () => {
    const names = await caches.keys();
    const all = [];
    for (const name of names) for (const r of await (await caches.open(name)).keys()) all.push(new URL(r.url).pathname);
    return { names, all };
  });
  if (kept.names.length !== 1 || !/^pairpile-[0-9a-f]{16}$/.test(kept.names[0])) fail(`the kept builds: ${JSON.stringify(kept.names)}`);
  for (const file of ["/index.html", "/pairpile.js", "/pairpile.wasm", "/pairpile.data", "/manifest.webmanifest", "/icon-192.png", "/icon-512.png"])
    if (!kept.all.includes(file)) fail(`${file} is not kept for an offline start: ${JSON.stringify(kept.all)}`);
  const answers = kept.all.filter((p) => !/^\/[\w.-]+\.(html|js|wasm|data|webmanifest|svg|png)$/.test(p));
  if (answers.length) fail(`the service worker kept server answers: ${answers.join(", ")}`);
  console.log(`phone test: installable, ${kept.all.length} files of build ${kept.names[0]} kept`);

  await context.setOffline(true);
  await page.reload();
  let d = await until(page, "the menu without the network", menuShown, 40);
  const reached = await page.evaluate(() => fetch("country").then(() => true, () => false));
  if (reached) fail("the server answers though the page is offline: this run proves nothing");
  await page.waitForTimeout(500);
  d = await dump(page);
  await tapWidget(page, cdp, d, "LoadSceneByNum");
  await until(page, "level 1 without the network", pileBuilt, 30);
  console.log("phone test: without the network the game started and built level 1");
  await context.close();
  fs.rmSync(profile, { recursive: true, force: true });
}

// Hide the page as a phone's browser does when the player switches apps (the events a hidden
// tab gets; a headless page itself never hides). The game's dump at the event's end, and the
// profile's records as IndexedDB holds them once the writes started by then are done (a read
// made in the same task waits for exactly those): what a phone ending the page keeps.
async function setHidden(page, hidden, event = "visibilitychange") {
  return page.evaluate(([hidden, event]) => {
    Object.defineProperty(document, "visibilityState", { configurable: true, get: () => (hidden ? "hidden" : "visible") });
    Object.defineProperty(document, "hidden", { configurable: true, get: () => hidden });
    if (event === "pagehide") window.dispatchEvent(new PageTransitionEvent("pagehide", { persisted: false }));
    else document.dispatchEvent(new Event("visibilitychange"));
    const dump = JSON.parse(window.pairpile.dump());
    if (!hidden) return { dump };
    // A float is a record of its own, or one of the three of a vector's record (KEYx, KEYy, KEYz
    // under [KEY]).
    const tx = Module.pairpileRecords.db.transaction("prefs", "readonly");
    const store = tx.objectStore("prefs");
    const keys = store.getAllKeys(), values = store.getAll();
    return new Promise((done) => {
      tx.oncomplete = () => {
        const floats = {};
        const bits = new DataView(new ArrayBuffer(4));
        keys.result.forEach((k, i) => {
          if (Array.isArray(k)) {
            ["x", "y", "z"].forEach((axis, j) => { floats[k[0] + axis] = values.result[i][j]; });
            return;
          }
          const [type, value] = values.result[i];
          if (type === 1) { bits.setUint32(0, value); floats[k] = bits.getFloat32(0); }
        });
        done({ dump, floats });
      };
    });
  }, [hidden, event]);
}

const pile = (d) => d.objects.filter((o) => o.active && o.tag === "object" && o.parent === null);
// The snapshot's stored position of one object of the pile: "5_cup_position" + x, y, z, or
// "5_cup_clone_position..." for the second of a pair.
function savedPosition(d, floats, o) {
  const name = o.name.trim();
  const base = `${d.prefs.PlayerName.int}_${name.split(" ")[0]}_${name.includes(" ") ? "clone_" : ""}position`;
  const v = ["x", "y", "z"].map((c) => floats[base + c]);
  return v.every((x) => typeof x === "number") ? v : null;
}

// Switching apps in a level, an object in the player's hand: the stored snapshot holds the pile
// as it lies at that moment, the audio is suspended, and the player comes back to the pause
// panel; a pagehide alone does the same.
async function hideInLevel(browser) {
  const context = await browser.newContext(phone);
  const { page, cdp } = await newPage(context);
  await page.goto(url);
  let d = await until(page, "the menu", menuShown, 40);
  await page.evaluate(() => window.pairpile.set({ PlayerName: { int: 5 } }));
  await tapWidget(page, cdp, d, "LoadSceneByNum");
  d = await until(page, "level 5", pileBuilt, 30);
  await page.waitForTimeout(2500);  // the audio starts after the tap; the pile settles
  const audioState = () => page.evaluate(() => Module.SDL2 && Module.SDL2.audioContext && Module.SDL2.audioContext.state);
  const audioBefore = await audioState();

  for (const event of ["visibilitychange", "pagehide"]) {
    // A resting object high on the pile, picked up and carried across the table for a few
    // frames, so that the snapshot has news at the moment the page hides.
    let hid = null;
    for (let attempt = 0; attempt < 4 && !hid; ++attempt) {
      const d0 = await dump(page);
      await page.waitForTimeout(300);
      d = await dump(page);
      const still = pile(d).filter((o) => {
        const was = d0.objects.find((p) => p.name === o.name);
        return was && Math.hypot(...o.pos.map((v, i) => v - was.pos[i])) < 0.01;
      }).sort((a, b) => b.pos[1] - a.pos[1]);
      const top = still[attempt % Math.max(1, still.length)];
      if (!top) continue;
      const from = pagePoint(d, top.screen);
      await cdp.send("Input.dispatchTouchEvent", { type: "touchStart", touchPoints: [from] });
      for (let i = 1; i <= 12; ++i) {
        await nextFrame(page);
        await cdp.send("Input.dispatchTouchEvent", { type: "touchMove", touchPoints: [{ x: from.x + 5 * i, y: from.y - 3 * i }] });
      }
      await nextFrame(page);
      const moving = await dump(page);
      const now = moving.objects.find((o) => o.name === top.name);
      if (now && Math.hypot(...now.pos.map((v, i) => v - top.pos[i])) > 0.1) hid = await setHidden(page, true, event);
      await cdp.send("Input.dispatchTouchEvent", { type: "touchEnd", touchPoints: [] });
      if (!hid) await page.waitForTimeout(1000);
    }
    if (!hid) fail(`${event}: no object of the pile could be picked up`);
    if (!paused(hid.dump)) fail(`${event}: no pause panel; shown: ${hid.dump.ui.shown.join(", ")}`);
    const stale = pile(hid.dump).filter((o) => {
      const saved = savedPosition(hid.dump, hid.floats, o);
      return !saved || Math.hypot(...saved.map((v, i) => v - o.pos[i])) > 1e-3;
    });
    if (stale.length) fail(`${event}: the stored snapshot does not hold ${stale.map((o) => o.name).join(", ")} where they lie`);
    const audio = await audioState();
    if (audioBefore === "running" && audio !== "suspended") fail(`${event}: the audio is ${audio} while hidden`);
    await setHidden(page, false);
    for (let i = 0; i < 10; ++i) await nextFrame(page);
    d = await dump(page);
    if (!paused(d)) fail(`back from ${event}: the level runs without the pause panel`);
    const audioBack = await audioState();
    if (audioBefore === "running" && audioBack !== "running") fail(`back from ${event}: the audio is ${audioBack}`);
    await tapWidget(page, cdp, d, "resumeGame");
    await until(page, "the pause panel closed", (d) => !paused(d), 10);
    await page.waitForTimeout(1500);
  }
  console.log(`phone test: hidden in level 5 with an object in hand, the stored snapshot held the pile, the pause panel came back (audio ${audioBefore})`);
  await context.close();
}

// The name typed on a phone: a tap on the entry's field focuses a real text field of the page
// (the one a phone opens its keyboard for); typed and composed (IME) text reaches the entry,
// once each, and the keyboard's Enter stores the name.
async function typeNameByPhone(browser) {
  const context = await browser.newContext(phone);
  const { page, cdp } = await newPage(context);
  await page.goto(url);
  let d = await until(page, "the menu", menuShown, 40);
  await page.waitForTimeout(500);
  await tapWidget(page, cdp, await dump(page), "BtnSettings");
  d = await until(page, "the settings panel", (d) => d.ui.shown.includes("checkName"), 10);
  await tapWidget(page, cdp, d, "checkName");
  d = await until(page, "the name entry", (d) => d.ui.shown.includes("InputText"), 10);
  await nextFrame(page);
  await tapWidget(page, cdp, d, "Field");
  const focused = await page.evaluate(() => {
    const e = document.activeElement;
    return e && { tag: e.tagName, type: e.type, editable: !e.readOnly && !e.disabled };
  });
  if (!focused || focused.tag !== "INPUT" || focused.type !== "text" || !focused.editable)
    fail(`a tap on the name field focuses ${JSON.stringify(focused)}, no text field: a phone opens no keyboard`);
  const entry = async () => (await dump(page)).ui.texts.InputText.replace(/\|$/, "");

  await cdp.send("Input.insertText", { text: "Zoë " });
  await cdp.send("Input.imeSetComposition", { text: "にほん", selectionStart: 3, selectionEnd: 3 });
  await cdp.send("Input.insertText", { text: "日本" });  // the composition chosen
  await page.keyboard.press("Backspace");
  await page.keyboard.type("x");
  await nextFrame(page);
  await nextFrame(page);
  const typed = await entry();
  if (typed !== "Zoë 日x") fail(`the entry holds "${typed}" after "Zoë ", "日本" composed, Backspace and x`);

  await page.keyboard.press("Enter");
  d = await until(page, "the name stored and the entry closed", (d) => !d.ui.shown.includes("InputText"), 10);
  const stored = Object.values(d.prefs).some((v) => v.text === "Zoë 日x");
  if (!stored) fail(`Enter did not store the name: ${JSON.stringify(Object.entries(d.prefs).filter(([, v]) => v.text !== undefined))}`);
  const left = await page.evaluate(() => document.activeElement && document.activeElement.tagName);
  if (left === "INPUT") fail("the text field keeps the focus (and the keyboard) after the name is stored");
  console.log("phone test: the name typed and composed through the page's text field, stored by Enter");
  await context.close();
}

// The page's own records of the profile, read from IndexedDB: {key: [type, value]}.
const storedRecords = (page) => page.evaluate(() => new Promise((done, failed) => {
  const open = indexedDB.open("/pairpile/prefs");
  open.onerror = () => failed(open.error);
  open.onsuccess = () => {
    const store = open.result.transaction("prefs", "readonly").objectStore("prefs");
    const keys = store.getAllKeys(), values = store.getAll();
    values.onsuccess = () => {
      const all = {};
      keys.result.forEach((k, i) => { all[k] = values.result[i]; });
      open.result.close();
      done(all);
    };
  };
}));
const storedLevel = async (page) => { const r = (await storedRecords(page)).PlayerName; return r && r[1]; };

// A full storage: the writes fail, what was stored stays, the player is told once; when space
// returns, saving resumes by itself and a reload comes back with the latest level. The browser
// says "full" as it does for an exceeded quota, by aborting each write transaction (this
// Chromium ignores DevTools' quota override, so the test aborts them while `storageFull`).
async function fullStorage(browser) {
  const context = await browser.newContext(phone);
  const { page } = await newPage(context);
  await page.addInitScript(() => {
    window.storageFull = false;
    const transaction = IDBDatabase.prototype.transaction;
    IDBDatabase.prototype.transaction = function (stores, mode) {
      const tx = transaction.apply(this, arguments);
      if (mode === "readwrite" && window.storageFull) queueMicrotask(() => { try { tx.abort(); } catch (e) {} });
      return tx;
    };
    window.persistAsked = 0;
    const persist = navigator.storage.persist.bind(navigator.storage);
    navigator.storage.persist = () => (++window.persistAsked, persist());
  });
  await page.goto(url);
  await until(page, "the menu", menuShown, 40);
  if (!(await page.evaluate(() => window.persistAsked))) fail("the page does not ask for persistent storage");
  await page.evaluate(() => window.pairpile.set({ PlayerName: { int: 9 } }));
  const stored = async (what, level) => {
    const end = Date.now() + 15000;
    while (Date.now() < end) {
      if ((await storedLevel(page)) === level) return;
      await page.waitForTimeout(200);
    }
    fail(`${what}: the stored level is ${await storedLevel(page)}, not ${level}`);
  };
  await stored("before the storage is full", 9);

  await page.evaluate(() => { window.storageFull = true; });
  await page.evaluate(() => window.pairpile.set({ PlayerName: { int: 41 } }));
  let d = await until(page, "the notice that progress cannot be saved", (d) => /cannot be saved/.test(d.ui.texts.EngineNoticeText || ""), 10);
  await page.evaluate(() => window.pairpile.set({ PlayerName: { int: 42 } }));
  await page.waitForTimeout(5000);  // retries meanwhile
  if ((await storedLevel(page)) !== 9) fail(`with the storage full the stored level became ${await storedLevel(page)}`);
  const told = lines.filter((l) => /cannot be stored/.test(l)).length;
  if (told !== 1) fail(`the failing writes were told ${told} times, not once`);

  await page.evaluate(() => { window.storageFull = false; });
  await stored("once space returns", 42);
  await page.reload();
  d = await until(page, "the menu after the reload", menuShown, 40);
  if (d.prefs.PlayerName.int !== 42) fail(`after space returned a reload comes back at level ${d.prefs.PlayerName.int}`);
  console.log("phone test: a full storage kept level 9 stored, told the player once, and stored level 42 once space returned");
  await context.close();
}

// A widget's rectangle on the page (CSS px, top-left origin), from the canvas's place there.
async function onPage(page, d, r) {
  const c = await page.evaluate(() => JSON.parse(JSON.stringify(document.getElementById("canvas").getBoundingClientRect())));
  const sx = c.width / d.screen[0], sy = c.height / d.screen[1];
  return { left: c.left + r[0] * sx, right: c.left + r[2] * sx, top: c.top + (d.screen[1] - r[3]) * sy, bottom: c.top + (d.screen[1] - r[1]) * sy };
}

// A phone with a notch and a gesture bar (safe-area insets), upright and on its side: the HUD
// and the pause panel lie inside the safe area, and the game draws undistorted there.
async function safeArea(browser) {
  const shapes = [
    { name: "portrait", viewport: { width: 412, height: 915 }, insets: { top: 40, bottom: 24, left: 0, right: 0 } },
    { name: "landscape", viewport: { width: 915, height: 412 }, insets: { top: 0, bottom: 21, left: 40, right: 40 } },
  ];
  for (const shape of shapes) {
    const context = await browser.newContext({ ...phone, viewport: shape.viewport });
    const { page, cdp } = await newPage(context);
    await cdp.send("Emulation.setSafeAreaInsetsOverride", { insets: shape.insets });
    await page.goto(url);
    let d = await until(page, "the menu", menuShown, 40);
    const inside = { left: shape.insets.left, top: shape.insets.top,
                     right: shape.viewport.width - shape.insets.right, bottom: shape.viewport.height - shape.insets.bottom };
    const check = async (d, names) => {
      for (const name of names) {
        const r = d.ui.rects[name];
        if (!r) fail(`${shape.name}: no ${name} shown`);
        const p = await onPage(page, d, r);
        const eps = 0.5;
        if (p.left < inside.left - eps || p.top < inside.top - eps || p.right > inside.right + eps || p.bottom > inside.bottom + eps)
          fail(`${shape.name}: ${name} at ${JSON.stringify(p)} reaches outside the safe area ${JSON.stringify(inside)}`);
      }
    };
    const aspect = d.screen[0] / d.screen[1];
    const safeAspect = (inside.right - inside.left) / (inside.bottom - inside.top);
    if (Math.abs(aspect - safeAspect) > 0.01) fail(`${shape.name}: the game draws ${d.screen} for a safe area of aspect ${safeAspect.toFixed(3)}`);
    await check(d, ["BtnSettings", "LoadSceneByNum", "btnRanking"]);
    await page.evaluate(() => window.pairpile.set({ PlayerName: { int: 5 } }));
    const play = await onPage(page, d, d.ui.rects.LoadSceneByNum);
    await page.touchscreen.tap((play.left + play.right) / 2, (play.top + play.bottom) / 2);
    d = await until(page, "level 5", pileBuilt, 30);
    await check(d, ["BtnPause", "TextLevel"]);
    const pause = await onPage(page, d, d.ui.rects.BtnPause);
    await page.touchscreen.tap((pause.left + pause.right) / 2, (pause.top + pause.bottom) / 2);
    d = await until(page, "the pause panel", paused, 10);
    await check(d, ["resumeGame"]);
    if (process.env.SHOTS) await page.screenshot({ path: `${process.env.SHOTS}/safe-${shape.name}.png` });
    await context.close();
  }
  console.log("phone test: with a notch and a gesture bar the HUD and the pause panel lie inside the safe area, upright and on the side");
}

const launch = {
  executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
  args: ["--use-angle=swiftshader", "--enable-unsafe-swiftshader", "--disable-background-networking"],
};

(async () => {
  const watchdog = setTimeout(() => fail("the run took more than 240 s"), 240000);
  await installAndStartOffline();
  const browser = await chromium.launch(launch);
  try {
    await safeArea(browser);
    await fullStorage(browser);
    await typeNameByPhone(browser);
    await hideInLevel(browser);
  } finally {
    clearTimeout(watchdog);
    await browser.close();
  }
})().catch((e) => fail(e.stack || String(e)));
