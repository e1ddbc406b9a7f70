// The page's writes to its storage for `make bench` (bench/web_storage.cpp runs this through
// tests/web/run): the bytes the page hands IndexedDB in a minute of play on level 190 (its pack
// downloaded first; a drag across the pile every two seconds), and, from the same minute, what
// writing the whole profile at each of its flushes would have cost, the way a database file on
// the browser's file system is written. One line of JSON on standard output.
//   node storage.js URL
"use strict";
const { chromium } = require("playwright-core");

const url = process.argv[2];
const viewport = { width: 412, height: 732 };
const kLevel = 190;
const kSeconds = 60;
const touching = !process.env.NO_TOUCH;  // NO_TOUCH=1: the pile left alone
// VERBOSE=1: each record written, on standard error

const dumpIn = (page) => page.evaluate(() => JSON.parse(window.pairpile.dump()));
async function waitDump(page, test, seconds) {
  const end = Date.now() + seconds * 1000;
  while (Date.now() < end) {
    try { const d = await dumpIn(page); if (test(d)) return d; } catch (e) {}
    await page.waitForTimeout(200);
  }
  throw new Error("the page did not get there in time");
}
const centre = (d, r) => ({ x: (r[0] + r[2]) / 2 * viewport.width / d.screen[0],
                            y: viewport.height - (r[1] + r[3]) / 2 * viewport.height / d.screen[1] });

(async () => {
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
    args: ["--use-angle=swiftshader", "--enable-unsafe-swiftshader", "--disable-background-networking"],
  });
  try {
    const context = await browser.newContext({ viewport, hasTouch: true, isMobile: true });
    const page = await context.newPage();
    // Every value a write transaction is handed, by its size as stored: a record's key and
    // value, a file's contents.
    await page.addInitScript(() => {
      window.storageBytes = 0;
      window.storageCounting = false;
      const size = (v) => {
        if (v === null || v === undefined) return 0;
        if (typeof v === "string") return 2 * v.length;
        if (typeof v === "number" || typeof v === "boolean") return 8;
        if (ArrayBuffer.isView(v)) return v.byteLength;
        if (v instanceof ArrayBuffer) return v.byteLength;
        if (v instanceof Date) return 8;
        if (Array.isArray(v)) return v.reduce((n, x) => n + size(x), 0);
        return Object.keys(v).reduce((n, k) => n + 2 * k.length + size(v[k]), 0);
      };
      const put = IDBObjectStore.prototype.put;
      IDBObjectStore.prototype.put = function (value, key) {
        if (window.storageCounting) {
          window.storageBytes += size(value) + size(key);
          if (window.verbosePuts) console.log(`put ${this.name} ${key} ${size(value)} ${JSON.stringify(value)}`);
        }
        return put.apply(this, arguments);
      };
    });
    if (process.env.VERBOSE) {
      await page.addInitScript(() => { window.verbosePuts = true; });
      page.on("console", (m) => { if (m.text().startsWith("put ")) console.error(m.text()); });
    }
    await page.goto(url);
    let d = await waitDump(page, (d) => d.scene === 0 && d.frame > 5, 60);
    await page.evaluate((n) => window.pairpile.set({ PlayerName: { int: n } }), kLevel);
    d = await dumpIn(page);
    await page.touchscreen.tap(centre(d, d.ui.rects.LoadSceneByNum).x, centre(d, d.ui.rects.LoadSceneByNum).y);
    d = await waitDump(page, (d) => d.scene === 2 && d.ui.shown.includes("DownloadAssetBtn"), 30);
    await page.touchscreen.tap(centre(d, d.ui.rects.DownloadAssetBtn).x, centre(d, d.ui.rects.DownloadAssetBtn).y);
    d = await waitDump(page, (d) => d.scene === 2 && d.statics.GameStaticClass.initLevelIsFinish, 60);
    await page.waitForTimeout(5000);  // the pile falls and settles

    // The minute: the profile's flushes that wrote, and the profile's size at each of them.
    const whole = () => page.evaluate(() => {
      const d = JSON.parse(window.pairpile.dump());
      return Object.entries(d.prefs).reduce((n, [k, v]) => n + 2 * k.length + (v.text !== undefined ? 2 * v.text.length : 8) + 8, 0);
    });
    await page.evaluate(() => {
      window.storageBytes = 0;
      window.storageCounting = true;
      window.profileWrites = 0;
      const tx = IDBDatabase.prototype.transaction;
      IDBDatabase.prototype.transaction = function (stores, mode) {
        if (mode === "readwrite" && window.storageCounting) ++window.profileWrites;
        return tx.apply(this, arguments);
      };
    });
    const start = Date.now();
    let profileBytes = 0;
    let drags = 0;
    while (Date.now() - start < kSeconds * 1000) {
      d = await dumpIn(page);
      const pile = d.objects.filter((o) => o.active && o.tag === "object" && o.parent === null);
      if (pile.length && touching) {
        const o = pile[drags % pile.length];
        const from = { x: o.screen[0] * viewport.width / d.screen[0], y: viewport.height - o.screen[1] * viewport.height / d.screen[1] };
        await page.touchscreen.tap(from.x, from.y);  // a touch, as a player looks for a pair
        ++drags;
      }
      profileBytes = Math.max(profileBytes, await whole());
      await page.waitForTimeout(2000);
    }
    const minutes = (Date.now() - start) / 60000;
    const counted = await page.evaluate(() => ({ bytes: window.storageBytes, writes: window.profileWrites }));
    if ((await dumpIn(page)).ui.texts.TextLevel !== String(kLevel)) throw new Error(`level ${kLevel} was not on screen`);
    console.log(JSON.stringify({ bytesPerMinute: counted.bytes / minutes, writesPerMinute: counted.writes / minutes,
                                 wholeProfileBytes: profileBytes, touches: drags }));
    await context.close();
  } finally {
    await browser.close();
  }
})().catch((e) => {
  console.error("web storage bench: " + (e.stack || e));
  process.exit(1);
});
