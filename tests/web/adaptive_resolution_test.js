// The page draws its scene at what the device sustains: on a phone's 1071 x 2379 drawing buffer
// (412 x 915 at device scale 2.6), level 7 with frames over their budget makes the page lower its
// scene's resolution and draw without multisampling; with room to spare it wins the resolution
// back. The budget is moved by the test (a slower or faster device), so that neither step hangs
// on this machine's speed. The UI stays at full size (the HUD's text is sharp in the picture).
//   node adaptive_resolution_test.js URL
"use strict";
const { chromium } = require("playwright-core");

const url = process.argv[2];
const kLevel = 7;

function fail(message) {
  console.error("adaptive resolution test: " + message);
  process.exit(1);
}

const dump = (page) => page.evaluate(() => JSON.parse(window.pairpile.dump()));
const resolution = (page) => page.evaluate(() => JSON.parse(Module.ccall("pairpile_resolution", "string", [], [])));

async function until(page, what, test, seconds) {
  const end = Date.now() + seconds * 1000;
  let last = null;
  while (Date.now() < end) {
    try { last = await test(); } catch (e) { last = null; }
    if (last) return last;
    await page.waitForTimeout(200);
  }
  fail(`${what}: not within ${seconds} s; the resolution: ${JSON.stringify(await resolution(page).catch(() => null))}`);
}

(async () => {
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
    args: ["--use-angle=swiftshader", "--enable-unsafe-swiftshader", "--disable-background-networking"],
  });
  const watchdog = setTimeout(() => fail("the run took more than 150 s"), 150000);
  try {
    const viewport = { width: 412, height: 915 };
    const context = await browser.newContext({ viewport, deviceScaleFactor: 2.6, hasTouch: true, isMobile: true });
    const page = await context.newPage();
    await page.goto(url);
    await until(page, "the menu", async () => (await dump(page)).frame > 5, 60);
    await page.evaluate((n) => window.pairpile.set({ PlayerName: { int: n } }), kLevel);
    const d = await dump(page);
    if (d.screen[0] < 1000) fail(`the drawing buffer is ${d.screen}, not a phone's at scale 2.6`);
    const r = d.ui.rects.LoadSceneByNum;
    await page.touchscreen.tap((r[0] + r[2]) / 2 * viewport.width / d.screen[0],
                               viewport.height - (r[1] + r[3]) / 2 * viewport.height / d.screen[1]);
    await until(page, "level 7", async () => {
      const d = await dump(page);
      return d.scene === 2 && d.statics.GameStaticClass.initLevelIsFinish;
    }, 30);
    // Every frame over a budget of 1 ms: down to the lowest step, which on a 2.6 phone is 0.6 of a
    // device pixel per CSS pixel (0.23 of the buffer), finer than a desktop's 0.35 floor.
    await page.evaluate(() => Module.ccall("pairpile_frame_budget", null, ["number"], [1]));
    const lowered = await until(page, "a lower resolution for the level", async () => {
      const r = await resolution(page);
      return r.scale <= 0.24 && !r.multisample && r;
    }, 40);
    console.log(`adaptive resolution test: level ${kLevel} at 1071 x 2379 over its budget is drawn at ${lowered.scale} of it, without multisampling`);
    if (process.env.SHOT) require("fs").writeFileSync(process.env.SHOT, await page.screenshot());

    // Every frame far under a budget of 10 s: back to the full size, once the step down's hold is over.
    await page.evaluate(() => Module.ccall("pairpile_frame_budget", null, ["number"], [10000]));
    const raised = await until(page, "the full resolution with room to spare", async () => {
      const r = await resolution(page);
      return r.scale === 1 && r;
    }, 60);
    console.log(`adaptive resolution test: with room to spare it draws at ${raised.scale} again (${raised.changes} changes in all)`);
  } finally {
    clearTimeout(watchdog);
    await browser.close();
  }
})().catch((e) => fail(e.stack || String(e)));
