// The page draws its scene at what the device sustains: on a phone's 1071 x 2379 drawing buffer
// (412 x 915 at device scale 2.6) with a software GPU, level 7 makes the page lower its scene's
// resolution and draw without multisampling; the menu in a small window, with room to spare,
// wins the resolution back. The UI stays at full size (the HUD's text is sharp in the picture).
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
  const watchdog = setTimeout(() => fail("the run took more than 120 s"), 120000);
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
    const lowered = await until(page, "a lower resolution for the level", async () => {
      const r = await resolution(page);
      return r.scale < 0.9 && !r.multisample && r;
    }, 30);
    console.log(`adaptive resolution test: level ${kLevel} at 1071 x 2379 is drawn at ${lowered.scale} of it, without multisampling`);
    const shot = await page.screenshot();
    require("fs").writeFileSync(process.env.SHOT || "/dev/null", shot);

    // The menu in a small window has room: the scale climbs back to the full size.
    const small = { width: 160, height: 284 };
    await page.setViewportSize(small);
    await page.waitForTimeout(500);
    const tapIn = async (name) => {
      const d = await dump(page);
      const r = d.ui.rects[name];
      if (!r) fail(`no ${name} to tap; shown: ${d.ui.shown.join(", ")}`);
      await page.touchscreen.tap((r[0] + r[2]) / 2 * small.width / d.screen[0],
                                 small.height - (r[1] + r[3]) / 2 * small.height / d.screen[1]);
    };
    await tapIn("BtnPause");
    await until(page, "the pause panel", async () => (await dump(page)).ui.shown.includes("PanelPause"), 10);
    await tapIn("goMainMenu");
    await until(page, "the menu", async () => (await dump(page)).scene === 0, 20);
    const raised = await until(page, "the full resolution in a small window", async () => {
      const r = await resolution(page);
      return r.scale === 1 && r;
    }, 40);
    console.log(`adaptive resolution test: in a small window it draws at ${raised.scale} again (${raised.changes} changes in all)`);
  } finally {
    clearTimeout(watchdog);
    await browser.close();
  }
})().catch((e) => fail(e.stack || String(e)));
