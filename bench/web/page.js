// The browser build's figures for `make bench` (bench/web.cpp runs this through tests/web/run):
// what a first visit downloads with gzip, the time from the page's load to its first drawn
// menu, and frames per second while level 7 is played, in headless Chromium at a phone's size.
// One line of JSON on standard output.
//   node page.js URL
"use strict";
const http = require("http");
const { chromium } = require("playwright-core");

const url = process.argv[2];
const viewport = { width: 412, height: 732 };
const firstVisit = ["", "pairpile.js", "pairpile.wasm", "pairpile.data", "manifest.webmanifest", "icon.svg"];
const kLevel = 7;

// The bytes the server sends for `path` to a browser that takes gzip, and how they unpack.
function fetchSize(path) {
  return new Promise((done, failed) => {
    http.get(url + path, { headers: { "accept-encoding": "gzip" } }, (res) => {
      if (res.statusCode !== 200) return failed(new Error(`${url + path}: HTTP ${res.statusCode}`));
      let sent = 0;
      res.on("data", (chunk) => (sent += chunk.length));
      res.on("end", () => done({ sent, gzip: res.headers["content-encoding"] === "gzip" }));
    }).on("error", failed);
  });
}

const dumpIn = (page) => page.evaluate(() => JSON.parse(window.pairpile.dump()));

// From the page's navigation to the end of the browser frame that first drew the menu, in ms.
async function firstMenu(browser) {
  const context = await browser.newContext({ viewport, hasTouch: true, isMobile: true });
  const page = await context.newPage();
  await page.goto(url, { waitUntil: "commit" });
  const handle = await page.waitForFunction(() => {
    try {
      const d = JSON.parse(window.pairpile.dump());
      return d.scene === 0 && d.frame >= 1 && performance.now();
    } catch (e) {
      return false;  // the module is still loading
    }
  }, null, { polling: "raf", timeout: 60000 });
  const ms = await handle.jsonValue();
  await context.close();
  return ms;
}

// Browser frames per second over `seconds` with level 7's settled pile on the table.
async function levelFps(browser) {
  const context = await browser.newContext({ viewport, hasTouch: true, isMobile: true });
  const page = await context.newPage();
  await page.goto(url);
  await page.waitForFunction(() => {
    try { return JSON.parse(window.pairpile.dump()).frame > 5; } catch (e) { return false; }
  }, null, { polling: 100, timeout: 60000 });
  await page.evaluate((n) => window.pairpile.set({ PlayerName: { int: n } }), kLevel);
  const d = await dumpIn(page);
  const r = d.ui.rects.LoadSceneByNum;
  await page.touchscreen.tap((r[0] + r[2]) / 2 * viewport.width / d.screen[0],
                             viewport.height - (r[1] + r[3]) / 2 * viewport.height / d.screen[1]);
  await page.waitForFunction(() => {
    const d = JSON.parse(window.pairpile.dump());
    return d.scene === 2 && d.statics.GameStaticClass.initLevelIsFinish;
  }, null, { polling: 200, timeout: 30000 });
  await page.waitForTimeout(6000);  // the pile falls and settles
  const fps = await page.evaluate((seconds) => new Promise((done) => {
    let frames = 0;
    const start = performance.now();
    const count = (now) => {
      ++frames;
      if (now - start < seconds * 1000) requestAnimationFrame(count);
      else done(frames / ((now - start) / 1000));
    };
    requestAnimationFrame(count);
  }), 5);
  const level = (await dumpIn(page)).ui.texts.TextLevel;
  await context.close();
  if (level !== String(kLevel)) throw new Error(`level ${kLevel} was not on screen (the HUD shows ${level})`);
  return fps;
}

(async () => {
  const files = {};
  let sent = 0;
  for (const f of firstVisit) {
    const s = await fetchSize(f);
    if (!s.gzip && /\.(js|wasm|data)$/.test(f)) throw new Error(`${f} came without gzip`);
    files[f || "index.html"] = s.sent;
    sent += s.sent;
  }
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
    args: ["--use-angle=swiftshader", "--enable-unsafe-swiftshader", "--disable-background-networking"],
  });
  try {
    // Each a fresh visit: nothing cached, no stored profile. The middle one of three.
    const menus = [];
    for (let i = 0; i < 3; ++i) menus.push(await firstMenu(browser));
    menus.sort((a, b) => a - b);
    const fps = await levelFps(browser);
    console.log(JSON.stringify({ firstVisitBytes: sent, files, firstMenuMs: menus[1], levelFps: fps }));
  } finally {
    await browser.close();
  }
})().catch((e) => {
  console.error("web bench: " + (e.stack || e));
  process.exit(1);
});
