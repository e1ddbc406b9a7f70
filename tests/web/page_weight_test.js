// What the page leaves out of a first visit, and fetches when it first needs it: no flag and
// no fallback font is asked for while the menu is drawn, the big files come as brotli, and the
// service worker keeps them without downloading them a second time; opening the ranking board fetches the
// flags its rows show (once: a second look asks for nothing more); a name in another script
// fetches the names' fallback font, once.
//   node page_weight_test.js URL
"use strict";
const { chromium } = require("playwright-core");

const url = process.argv[2];
const viewport = { width: 412, height: 732 };

function fail(message) {
  console.error("page weight test: " + message);
  process.exit(1);
}

const dump = (page) => page.evaluate(() => JSON.parse(window.pairpile.dump()));

async function until(page, what, test, seconds = 30) {
  const end = Date.now() + seconds * 1000;
  let last = null;
  while (Date.now() < end) {
    try { last = await dump(page); } catch (e) { last = null; }
    if (last && test(last)) return last;
    await page.waitForTimeout(100);
  }
  fail(`${what}: not within ${seconds} s; shown: ${last && last.ui.shown.join(", ")}`);
}

async function tapWidget(page, d, name) {
  const r = d.ui.rects[name];
  if (!r) fail(`no ${name} to tap; shown: ${d.ui.shown.join(", ")}`);
  await page.touchscreen.tap((r[0] + r[2]) / 2 * viewport.width / d.screen[0],
                             viewport.height - (r[1] + r[3]) / 2 * viewport.height / d.screen[1]);
}

const menuShown = (d) => d.scene === 0 && d.ui.shown.includes("LoadSceneByNum");

(async () => {
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
    args: ["--use-angle=swiftshader", "--enable-unsafe-swiftshader", "--disable-background-networking"],
  });
  const watchdog = setTimeout(() => fail("the run took more than 120 s"), 120000);
  try {
    const context = await browser.newContext({ viewport, hasTouch: true, isMobile: true });
    const page = await context.newPage();
    const asked = [];
    const answered = new Map();
    page.on("request", (r) => asked.push(new URL(r.url()).pathname));
    page.on("response", (r) => answered.set(new URL(r.url()).pathname, r.status()));
    const onDemand = () => asked.filter((p) => p.startsWith("/flags/") || p.startsWith("/fonts/"));
    const encodings = new Map();
    page.on("response", async (r) => encodings.set(new URL(r.url()).pathname, (await r.allHeaders())["content-encoding"]));

    await page.goto(url);
    let d = await until(page, "the menu", menuShown, 40);
    await page.waitForTimeout(1500);
    if (onDemand().length) fail(`the menu asked for ${onDemand().join(", ")}`);
    console.log(`page weight test: the menu is drawn from ${asked.length} request(s), no flag or font among them`);
    // The build's brotli copies to a browser that takes them.
    for (const file of ["/pairpile.wasm", "/pairpile.js", "/pairpile.data"])
      if (encodings.get(file) !== "br") fail(`${file} came as ${encodings.get(file) || "it is"}, not brotli`);

    // The worker, registered once the menu is drawn, keeps the build from the browser's cache:
    // each file the page downloaded is only asked again by its ETag, not downloaded twice.
    const worker = context.serviceWorkers()[0] || (await context.waitForEvent("serviceworker", { timeout: 20000 }));
    await page.evaluate(() => navigator.serviceWorker.ready);
    const fetched = await worker.evaluate(() => performance.getEntriesByType("resource").map((r) => [new URL(r.name).pathname, r.transferSize, r.encodedBodySize]));
    for (const file of ["/pairpile.wasm", "/pairpile.js", "/pairpile.data"]) {
      const entry = fetched.find(([path]) => path === file);
      if (!entry) fail(`the worker did not keep ${file}: it fetched ${fetched.map(([path]) => path).join(", ")}`);
      if (entry[1] > entry[2] / 10) fail(`the worker downloaded ${file} again (${entry[1]} bytes)`);
    }
    console.log("page weight test: the page's files came as brotli, and the worker kept them without downloading them again");

    // The board's rows show the flag of the player's country (the server says DE).
    await tapWidget(page, d, "btnRanking");
    await until(page, "the board", (d) => d.ui.shown.includes("LeaderBoardContent"), 20);
    const flagsEnd = Date.now() + 20000;
    while (Date.now() < flagsEnd && answered.get("/flags/de.png") !== 200) await page.waitForTimeout(100);
    if (answered.get("/flags/de.png") !== 200)
      fail(`the board did not fetch the German flag; asked: ${onDemand().join(", ") || "nothing"}`);
    const flags = onDemand().filter((p) => p.startsWith("/flags/"));
    if (asked.some((p) => p.startsWith("/fonts/"))) fail("the board fetched a font for names in Latin letters");
    d = await dump(page);
    await tapWidget(page, d, "BtnCloseRanking");
    await until(page, "the board closed", (d) => !d.ui.shown.includes("LeaderBoardContent"), 10);
    await tapWidget(page, d, "btnRanking");
    await until(page, "the board again", (d) => d.ui.shown.includes("LeaderBoardContent"), 20);
    await page.waitForTimeout(1500);
    const again = onDemand().filter((p) => p.startsWith("/flags/"));
    if (again.length !== flags.length) fail(`a second look at the board fetched flags again: ${again.join(", ")}`);
    console.log(`page weight test: the board fetched ${flags.join(", ")}, once`);
    d = await dump(page);
    await tapWidget(page, d, "BtnCloseRanking");
    await until(page, "the board closed", (d) => !d.ui.shown.includes("LeaderBoardContent"), 10);

    // A name in Japanese: the settings show it, with the fallback font fetched for it.
    await page.evaluate(() => window.pairpile.set({ PlayerId: { text: "日本" } }));
    d = await dump(page);
    await tapWidget(page, d, "BtnSettings");
    const fontEnd = Date.now() + 30000;
    const font = "/fonts/DroidSansFallbackFull.ttf";
    while (Date.now() < fontEnd && answered.get(font) !== 200) await page.waitForTimeout(100);
    if (answered.get(font) !== 200) fail(`a Japanese name did not fetch ${font}; asked: ${onDemand().join(", ")}`);
    if (asked.filter((p) => p === font).length !== 1) fail(`${font} was asked for more than once`);
    console.log(`page weight test: the name 日本 fetched ${font}`);
    if (process.env.SHOT) {
      await page.waitForTimeout(1000);
      require("fs").writeFileSync(process.env.SHOT, await page.screenshot());
    }
  } finally {
    clearTimeout(watchdog);
    await browser.close();
  }
})().catch((e) => fail(e.stack || String(e)));
