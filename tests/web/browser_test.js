// The browser build in headless Chromium, played by touch: the menu draws, PLAY opens level 1,
// pairs dragged into the doors merge, and a reload comes back with the profile.
//   node browser_test.js URL          the page served by pairpile-server --web
//   node browser_test.js URL --demo   the bot's demo in the page: "level N won" lines
// Every wait is bounded; the whole run within 90 s (a level by touch on a software GPU).
"use strict";
const { chromium } = require("playwright-core");

const url = process.argv[2];
const demo = process.argv.includes("--demo");
const started = Date.now();
const viewport = { width: 412, height: 732 };  // a phone, portrait

const lines = [];  // the page's console

function fail(message) {
  console.error("browser test: " + message);
  const said = lines.filter((l) => !l.startsWith("[.WebGL"));
  if (said.length) console.error("the page's console, last lines:\n  " + said.slice(-15).join("\n  "));
  process.exit(1);
}

async function dump(page) {
  return JSON.parse(await page.evaluate(() => (window.pairpile ? window.pairpile.dump() : "null")));
}

// Polls the game's dump until `test` holds; the last dump, or a failure naming `what`.
async function until(page, what, test, seconds = 20) {
  const end = Date.now() + seconds * 1000;
  let d = null;
  while (Date.now() < end) {
    try { d = await dump(page); } catch (e) { d = null; }  // the module may still be loading
    if (d && test(d)) return d;
    await page.waitForTimeout(100);
  }
  fail(`${what}: not within ${seconds} s; last dump: ${JSON.stringify(d && { scene: d.scene, ui: d.ui.shown, log: d.log })}`);
}

// A game screen point (pixels, bottom-left origin) as a page point (CSS pixels, top-left).
function pagePoint(d, [x, y]) {
  return { x: x * viewport.width / d.screen[0], y: viewport.height - y * viewport.height / d.screen[1] };
}

const nextFrame = (page) => page.evaluate(() => new Promise((done) => requestAnimationFrame(() => done())));

async function touch(cdp, type, point) {
  await cdp.send("Input.dispatchTouchEvent", { type, touchPoints: type === "touchEnd" ? [] : [point] });
}

async function tap(page, cdp, point) {
  await touch(cdp, "touchStart", point);
  await nextFrame(page);
  await touch(cdp, "touchEnd", point);
  await nextFrame(page);
}

async function drag(page, cdp, from, to, steps = 8) {
  await touch(cdp, "touchStart", from);
  await nextFrame(page);
  for (let i = 1; i <= steps; ++i) {
    const t = i / steps;
    await touch(cdp, "touchMove", { x: from.x + (to.x - from.x) * t, y: from.y + (to.y - from.y) * t });
    await nextFrame(page);
  }
  await touch(cdp, "touchEnd", to);
  await nextFrame(page);
}

const rectCentre = (r) => [(r[0] + r[2]) / 2, (r[1] + r[3]) / 2];
const menuShown = (d) => d.scene === 0 && d.ui.shown.includes("LoadSceneByNum") && d.frame > 5;
const level = (d) => (d.prefs.PlayerName ? d.prefs.PlayerName.int : 1);

// The colours of a screenshot, read back through a 2D canvas in the page.
async function pixels(page) {
  const png = (await page.screenshot()).toString("base64");
  return page.evaluate(async (data) => {
    const image = new Image();
    image.src = "data:image/png;base64," + data;
    await image.decode();
    const c = document.createElement("canvas");
    c.width = image.width;
    c.height = image.height;
    const g = c.getContext("2d");
    g.drawImage(image, 0, 0);
    const all = g.getImageData(0, 0, c.width, c.height).data;
    const colours = new Set();
    for (let i = 0; i < all.length; i += 4 * 97) colours.add((all[i] << 16) | (all[i + 1] << 8) | all[i + 2]);
    return { width: c.width, height: c.height, colours: colours.size, data: Array.from(all) };
  }, png);
}

function pixelAt(shot, p) {
  const i = 4 * (Math.round(p.y) * shot.width + Math.round(p.x));
  return [shot.data[i], shot.data[i + 1], shot.data[i + 2]];
}

async function playMenuAndLevel(page, cdp) {
  let d = await until(page, "the menu", menuShown, 40);
  await page.waitForTimeout(500);  // the menu's buttons settle
  d = await dump(page);
  const shot = await pixels(page);
  if (shot.colours < 20) fail(`the menu looks blank (${shot.colours} colours)`);
  const play = d.ui.rects.LoadSceneByNum;
  const [px, py] = rectCentre(play);
  if (Math.abs(px - d.screen[0] / 2) > 2 || py > d.screen[1] / 2)
    fail(`PLAY is not centred in the lower half: ${JSON.stringify(play)} on ${d.screen}`);
  const centre = pagePoint(d, [px, py]);
  // Beside the caption, inside the button's edge: the button's green.
  const side = pagePoint(d, [play[0] + 0.12 * (play[2] - play[0]), py]);
  const [r, g, b] = pixelAt(shot, side);
  if (!(g > r + 30 && g > b + 30)) fail(`PLAY's place is not its green: rgb(${r}, ${g}, ${b}) at ${JSON.stringify(side)}`);
  if (level(d) !== 1) fail(`a fresh page starts at level ${level(d)}`);

  if (process.env.VERBOSE) console.log(`menu checked at ${(Date.now() - started) / 1000} s`);
  await tap(page, cdp, centre);
  d = await until(page, "level 1 after PLAY", (d) => d.scene === 2 && d.objects.some((o) => o.tag === "leftDoor"), 20);
  await page.waitForTimeout(2500);  // the pile falls and settles

  // Each pair: one to each door; the pair merges and leaves the table.
  let merged = 0;
  for (let round = 0; round < 12; ++round) {
    d = await dump(page);
    if (level(d) > 1) break;
    const active = d.objects.filter((o) => o.active && o.tag === "object" && o.parent === null);
    const original = (o) => (/^(.*) clone$/i.exec(o.name) || [])[1];
    const twin = active.find((o) => original(o) && active.some((a) => a.tag === "object" && a.name === original(o)));
    if (!twin) break;
    const first = active.find((a) => a.name === original(twin));
    const doors = ["leftDoor", "rightDoor"].map((tag) => d.objects.find((o) => o.tag === tag));
    await drag(page, cdp, pagePoint(d, first.screen), pagePoint(d, doors[0].screen));
    await until(page, `${first.name} in a door`, (d) => d.statics.GameStaticClass.objectInLeftDoor || d.statics.GameStaticClass.objectInRightDoor, 5);
    d = await dump(page);
    const again = d.objects.find((o) => o.name === twin.name && o.active);
    if (!again) fail(`${twin.name} is gone before it was dragged`);
    await drag(page, cdp, pagePoint(d, again.screen), pagePoint(d, doors[1].screen));
    const gone = (d) => !d.objects.some((o) => o.active && (o.name === first.name || o.name === twin.name));
    const doorsFree = (d) => !d.statics.GameStaticClass.objectInLeftDoor && !d.statics.GameStaticClass.objectInRightDoor;
    // The first pair is watched to its end; the others only until the doors take the next.
    if (merged === 0) await until(page, `the pair ${first.name} merges`, gone, 10);
    else await until(page, `the doors let the pair ${first.name} go`, (d) => gone(d) || doorsFree(d), 10);
    ++merged;
    if (process.env.VERBOSE) console.log(`merged ${first.name} at ${(Date.now() - started) / 1000} s`);
  }
  if (merged === 0) fail("no pair merged");
  d = await until(page, "level 1 won", (d) => level(d) === 2, 20);
  return merged;
}

(async () => {
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
    args: ["--use-angle=swiftshader", "--enable-unsafe-swiftshader", "--disable-background-networking"],
  });
  const watchdog = setTimeout(() => fail("the run took more than 90 s"), 90000);
  try {
    const context = await browser.newContext({ viewport, hasTouch: true, isMobile: true });
    const page = await context.newPage();
    page.on("console", (m) => lines.push(m.text()));
    page.on("pageerror", (e) => fail("page error: " + e.message));
    if (demo) {
      await page.goto(url + "?demo");
      const end = Date.now() + 55000;
      while (Date.now() < end && !lines.some((l) => /^level 5 won/.test(l))) await page.waitForTimeout(250);
      const won = lines.filter((l) => /^level \d+ won/.test(l));
      for (const l of won) console.log(l);
      for (let n = 1; n <= 5; ++n)
        if (!won.some((l) => l.startsWith(`level ${n} won`))) fail(`no "level ${n} won" line; console: ${lines.slice(-10).join(" | ")}`);
    } else {
      const cdp = await context.newCDPSession(page);
      await page.goto(url);
      const merged = await playMenuAndLevel(page, cdp);
      console.log(`browser test: menu drawn, PLAY tapped, ${merged} pair(s) merged by touch, level 1 won`);
      await page.reload();
      const d = await until(page, "the menu after the reload", menuShown, 40);
      if (level(d) !== 2 || d.ui.texts.TextLevel !== "2")
        fail(`after the reload the profile is at level ${level(d)}, the menu shows ${d.ui.texts.TextLevel}`);
      console.log("browser test: the reload came back with level 2");
      // WebGL skips a draw it refuses: a widget or mesh that is simply missing on screen.
      const refused = lines.filter((l) => /GL_INVALID/.test(l));
      if (refused.length) fail(`WebGL refused ${refused.length} call(s), the first: ${refused[0]}`);
    }
  } finally {
    clearTimeout(watchdog);
    await browser.close();
  }
})().catch((e) => fail(e.stack || String(e)));
