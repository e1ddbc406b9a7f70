// The browser build's figures for `make bench` (bench/web.cpp runs this through tests/web/run):
// what a first visit downloads (brotli where the server has a copy, as this Chromium takes it;
// and with gzip alone), the time from the page's load to its first drawn
// menu (on this machine, and on a 4G phone's profile: 40 ms round trip, 9 Mbit/s, CPU four
// times slower), frames per second of level 7 at a phone's 412 x 732 drawn at full size without
// multisampling (as the native offscreen window draws it), and of level 41 at 412 x 915 at
// device scale 2.6 with the page's adaptive resolution. One line of JSON on standard output.
//   node page.js URL
"use strict";
const http = require("http");
const { chromium } = require("playwright-core");

const url = process.argv[2];
const phone = { width: 412, height: 732 };
const tallPhone = { width: 412, height: 915 };
// What a first visit downloads: the page's files, and what its service worker keeps besides.
const firstVisit = ["", "pairpile.js", "pairpile.wasm", "pairpile.data", "manifest.webmanifest", "icon.svg", "sw.js",
                    "icon-192.png", "icon-512.png", "icon-maskable-512.png"];
const fourG = { latency: 40, downloadThroughput: 9e6 / 8, uploadThroughput: 9e6 / 8, cpu: 4 };

// The bytes the server sends for `path` to a browser that takes `encodings`, and in which.
function fetchSize(path, encodings) {
  return new Promise((done, failed) => {
    http.get(url + path, { headers: { "accept-encoding": encodings } }, (res) => {
      if (res.statusCode !== 200) return failed(new Error(`${url + path}: HTTP ${res.statusCode}`));
      let sent = 0;
      res.on("data", (chunk) => (sent += chunk.length));
      res.on("end", () => done({ sent, encoding: res.headers["content-encoding"] || "identity" }));
    }).on("error", failed);
  });
}

const dumpIn = (page) => page.evaluate(() => JSON.parse(window.pairpile.dump()));

async function tapWidget(page, viewport, d, name) {
  const r = d.ui.rects[name];
  if (!r) throw new Error(`no ${name} to tap; shown: ${d.ui.shown.join(", ")}`);
  await page.touchscreen.tap((r[0] + r[2]) / 2 * viewport.width / d.screen[0],
                             viewport.height - (r[1] + r[3]) / 2 * viewport.height / d.screen[1]);
}

// From the page's navigation to the end of the browser frame that first drew the menu, in ms;
// with `profile`, over its network and CPU (the DevTools protocol's throttling).
async function firstMenu(browser, profile) {
  // The profile's throttling does not reach a service worker: a worker that fetched the build
  // would make the page's own download look free. Without one, each build loads as the page asks.
  const context = await browser.newContext({ viewport: phone, hasTouch: true, isMobile: true, serviceWorkers: "block" });
  const page = await context.newPage();
  if (profile) {
    const cdp = await context.newCDPSession(page);
    await cdp.send("Network.enable");
    await cdp.send("Network.emulateNetworkConditions", { offline: false, latency: profile.latency,
      downloadThroughput: profile.downloadThroughput, uploadThroughput: profile.uploadThroughput });
    await cdp.send("Emulation.setCPUThrottlingRate", { rate: profile.cpu });
  }
  await page.goto(url, { waitUntil: "commit" });
  const handle = await page.waitForFunction(() => {
    try {
      const d = JSON.parse(window.pairpile.dump());
      return d.scene === 0 && d.frame >= 1 && performance.now();
    } catch (e) {
      return false;  // the module is still loading
    }
  }, null, { polling: "raf", timeout: 120000 });
  const ms = await handle.jsonValue();
  await context.close();
  return ms;
}

// Browser frames per second over `seconds`.
function countFrames(page, seconds) {
  return page.evaluate((seconds) => new Promise((done) => {
    let frames = 0;
    const start = performance.now();
    const count = (now) => {
      ++frames;
      if (now - start < seconds * 1000) requestAnimationFrame(count);
      else done(frames / ((now - start) / 1000));
    };
    requestAnimationFrame(count);
  }), seconds);
}

// Level `level`'s frames per second, its settled pile on the table, in a page at `viewport`
// and `scale`; `address` adds to the page's address (?resolution=1 fixes the resolution).
async function levelFps(browser, { level, viewport, scale = 1, address = "", settle = 6000 }) {
  const context = await browser.newContext({ viewport, deviceScaleFactor: scale, hasTouch: true, isMobile: true });
  const page = await context.newPage();
  await page.goto(url + address);
  await page.waitForFunction(() => {
    try { return JSON.parse(window.pairpile.dump()).frame > 5; } catch (e) { return false; }
  }, null, { polling: 100, timeout: 60000 });
  await page.evaluate((n) => window.pairpile.set({ PlayerName: { int: n } }), level);
  let d = await dumpIn(page);
  await tapWidget(page, viewport, d, "LoadSceneByNum");
  if (level > 40) {  // a pack's level: its download first
    await page.waitForFunction(() => JSON.parse(window.pairpile.dump()).ui.shown.includes("DownloadAssetBtn"),
                               null, { polling: 200, timeout: 30000 });
    await tapWidget(page, viewport, await dumpIn(page), "DownloadAssetBtn");
  }
  await page.waitForFunction(() => {
    const d = JSON.parse(window.pairpile.dump());
    return d.scene === 2 && d.statics.GameStaticClass.initLevelIsFinish;
  }, null, { polling: 200, timeout: 60000 });
  await page.waitForTimeout(settle);  // the pile falls and settles (and the resolution with it)
  const fps = await countFrames(page, 5);
  d = await dumpIn(page);
  const resolution = JSON.parse(await page.evaluate(() => Module.ccall("pairpile_resolution", "string", [], [])));
  await context.close();
  if (d.ui.texts.TextLevel !== String(level)) throw new Error(`level ${level} was not on screen (the HUD shows ${d.ui.texts.TextLevel})`);
  return { fps, buffer: d.screen, resolution };
}

(async () => {
  // As this Chromium asks (brotli too), and as a browser that takes only gzip.
  const files = {};
  let sent = 0, sentGzip = 0;
  for (const f of firstVisit) {
    const s = await fetchSize(f, "gzip, deflate, br");
    const g = await fetchSize(f, "gzip");
    if (g.encoding !== "gzip" && /\.(js|wasm|data)$/.test(f)) throw new Error(`${f} came without gzip`);
    files[f || "index.html"] = { sent: s.sent, encoding: s.encoding, gzip: g.sent };
    sent += s.sent;
    sentGzip += g.sent;
  }
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
    args: ["--use-angle=swiftshader", "--enable-unsafe-swiftshader", "--disable-background-networking"],
  });
  try {
    // Each a fresh visit: nothing cached, no stored profile. The middle one of three.
    const middle = async (profile) => {
      const menus = [];
      for (let i = 0; i < 3; ++i) menus.push(await firstMenu(browser, profile));
      return menus.sort((a, b) => a - b)[1];
    };
    const firstMenuMs = await middle(null);
    const firstMenu4gMs = await middle(fourG);
    const fixed = await levelFps(browser, { level: 7, viewport: phone, address: "?resolution=1" });
    const adaptive = await levelFps(browser, { level: 41, viewport: tallPhone, scale: 2.6, settle: 10000 });
    console.log(JSON.stringify({ firstVisitBytes: sent, firstVisitGzipBytes: sentGzip, files, firstMenuMs, firstMenu4gMs, levelFps: fixed.fps,
                                 levelBuffer: fixed.buffer, tallFps: adaptive.fps, tallBuffer: adaptive.buffer,
                                 tallResolution: adaptive.resolution }));
  } finally {
    await browser.close();
  }
})().catch((e) => {
  console.error("web bench: " + (e.stack || e));
  process.exit(1);
});
