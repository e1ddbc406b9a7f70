// The browser build in headless Chromium, played by touch: the menu draws, PLAY opens level 1,
// pairs dragged into the doors merge (and vibrate), a reload comes back with the profile, the
// ranking board lists the server's rows with the player's own, level 41 downloads its pack from
// the server and builds, and a level in progress resumes after a reload.
//   node browser_test.js URL          the page served by pairpile-server --web
//   node browser_test.js URL --demo   the bot's demo in the page: "level N won" lines
// Every wait is bounded; the whole run within 150 s (levels by touch on a software GPU).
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

let lastDump = null;

// Polls the game's dump until `test` holds: that dump, or null after `seconds`.
async function poll(page, test, seconds) {
  const end = Date.now() + seconds * 1000;
  while (Date.now() < end) {
    let d = null;
    try { d = await dump(page); } catch (e) { d = null; }  // the module may still be loading
    if (d) lastDump = d;
    if (d && test(d)) return d;
    await page.waitForTimeout(100);
  }
  return null;
}

// As poll, but a failure naming `what` when `test` does not come to hold.
async function until(page, what, test, seconds = 20) {
  const d = await poll(page, test, seconds);
  if (d) return d;
  const last = lastDump;
  fail(`${what}: not within ${seconds} s; last dump: ${JSON.stringify(last && { scene: last.scene, ui: last.ui.shown, log: last.log })}`);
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
const pile = (d) => d.objects.filter((o) => o.active && o.tag === "object" && o.parent === null);
const kind = (name) => name.trim().split(" ")[0];
const inDoors = (d) => [d.statics.GameStaticClass.objectInLeftDoor, d.statics.GameStaticClass.objectInRightDoor];
const pileBuilt = (d) => d.scene === 2 && d.statics.GameStaticClass.initLevelIsFinish && pile(d).length > 0;

async function tapWidget(page, cdp, d, name) {
  const rect = d.ui.rects[name];
  if (!rect) fail(`no ${name} to tap; shown: ${d.ui.shown.join(", ")}`);
  await tap(page, cdp, pagePoint(d, rectCentre(rect)));
}

// One pair into the doors by touch: an object from the top of the pile to the left door, then
// the twin of whichever object the doors took. `toEnd`: watched until the pair has left the
// table, else only until the doors are free for the next. The pair's kind.
async function mergePair(page, cdp, toEnd) {
  let d = await dump(page);
  const doors = ["leftDoor", "rightDoor"].map((tag) => d.objects.find((o) => o.tag === tag));
  // What lies highest is what a finger reaches: the pairs whose lower object is highest first.
  const kinds = new Map();
  for (const o of pile(d)) kinds.set(kind(o.name), [...(kinds.get(kind(o.name)) || []), o]);
  const tries = [...kinds.values()].filter((p) => p.length === 2)
    .map((p) => p.sort((a, b) => b.pos[1] - a.pos[1]))
    .sort((a, b) => b[1].pos[1] - a[1].pos[1]).slice(0, 4).map((p) => p[0]);
  let taken = null;
  for (const o of tries) {
    await drag(page, cdp, pagePoint(d, o.screen), pagePoint(d, doors[0].screen));
    d = await poll(page, (d) => inDoors(d).some((n) => n), 5);
    if (d) { taken = inDoors(d).find((n) => n); break; }
    d = await dump(page);
  }
  if (!taken) fail(`no object went into a door (tried ${tries.map((o) => o.name).join(", ")})`);
  const twinOf = (d) => pile(d).find((o) => o.name !== taken && kind(o.name) === kind(taken));
  const gone = (d) => !pile(d).some((o) => kind(o.name) === kind(taken));
  // A finger may pick up another object lying over the twin: that one is turned away; again.
  for (let attempt = 0; attempt < 3; ++attempt) {
    const twin = twinOf(d);
    if (!twin) fail(`${taken} is in a door, its twin is not on the table`);
    await drag(page, cdp, pagePoint(d, twin.screen), pagePoint(d, doors[1].screen));
    d = await poll(page, (d) => gone(d) || inDoors(d).includes(twin.name), 5);
    if (d) break;
    d = await dump(page);
  }
  const doorsFree = (d) => !inDoors(d).some((n) => n);
  if (toEnd) await until(page, `the pair ${taken} merges`, gone, 10);
  else await until(page, `the doors let the pair ${taken} go`, (d) => gone(d) || doorsFree(d), 10);
  if (process.env.VERBOSE) console.log(`merged ${taken} at ${(Date.now() - started) / 1000} s`);
  return kind(taken);
}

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
    if (level(d) > 1 || pile(d).length === 0) break;
    await mergePair(page, cdp, merged === 0);
    ++merged;
  }
  if (merged === 0) fail("no pair merged");
  d = await until(page, "level 1 won", (d) => level(d) === 2, 20);
  return merged;
}

// The board's rows as the dump lists them, in creation order: each row of LeaderBoardContent
// with the texts (place, name, -, level) and pictures of the objects made with it.
function rankingRows(d) {
  const rows = [];
  let inside = new Set();  // the names in the current row's tree
  for (const o of d.objects) {
    if (o.parent === "LeaderBoardContent") {
      rows.push({ name: o.name, active: o.active, picture: o.picture, texts: [], pictures: [] });
      inside = new Set([o.name]);
    } else if (rows.length && inside.has(o.parent)) {
      inside.add(o.name);
      const row = rows[rows.length - 1];
      if (o.text !== undefined) row.texts.push(o.text);
      if (o.picture !== undefined) row.pictures.push(o.picture);
    } else {
      inside = new Set();
    }
  }
  return rows.filter((r) => r.active && r.texts.length >= 4);
}

// Another player for the board: a fresh visit from another browser profile, until the server
// has answered its menu's position request (so it has its row).
async function visitAsAnotherPlayer(browser) {
  const context = await browser.newContext({ viewport, hasTouch: true, isMobile: true });
  const page = await context.newPage();
  await page.goto(url);
  await until(page, "another player's place in the ranking", (d) => menuShown(d) && d.prefs.PlayerPosition !== undefined, 40);
  await context.close();
}

// The ranking board from the menu: the server's list, with the player's own row highlighted
// at the player's level, above the other player's.
async function checkRanking(page, cdp) {
  let d = await dump(page);
  await tapWidget(page, cdp, d, "btnRanking");
  d = await until(page, "the ranking board's rows", (d) => rankingRows(d).length >= 2, 20);
  const rows = rankingRows(d);
  const own = rows.filter((r) => r.picture === "UI/white_bg");
  if (own.length !== 1) fail(`the board does not mark one own row: ${JSON.stringify(rows)}`);
  if (own[0].texts[3] !== String(level(d)) || own[0].texts[0] !== "1")
    fail(`the own row shows place ${own[0].texts[0]} at level ${own[0].texts[3]}, the profile is at level ${level(d)}`);
  if (!rows.some((r) => r !== own[0] && r.texts[3] === "1")) fail(`the other player at level 1 is not listed: ${JSON.stringify(rows)}`);
  console.log(`browser test: the ranking board lists ${rows.length} row(s), the own one at place ${own[0].texts[0]}, level ${own[0].texts[3]}`);
  await tapWidget(page, cdp, d, "BtnCloseRanking");
  await until(page, "the board closed", (d) => !d.ui.shown.includes("LeaderBoardContent"), 10);
}

// Level 41, beyond the built-in levels: the page downloads its pack from the server that served
// it and builds the pile. One pair merged; after a reload PLAY resumes the level with the rest
// of the pile where it lay, and without the pair.
async function playPackLevelAndResume(page, cdp) {
  const packLevel = 41;
  await page.evaluate((n) => window.pairpile.set({ PlayerName: { int: n } }), packLevel);
  let d = await dump(page);
  await tapWidget(page, cdp, d, "LoadSceneByNum");
  d = await until(page, `the download panel of level ${packLevel}`, (d) => d.scene === 2 && d.ui.shown.includes("DownloadAssetBtn"), 20);
  await tapWidget(page, cdp, d, "DownloadAssetBtn");
  d = await until(page, `level ${packLevel} built from its downloaded pack`, pileBuilt, 30);
  if (d.ui.texts.TextLevel !== String(packLevel)) fail(`the HUD shows level ${d.ui.texts.TextLevel}`);
  const built = pile(d).length;
  console.log(`browser test: level ${packLevel} downloaded its pack and built ${built} objects`);
  await page.waitForTimeout(2500);  // the pile falls and settles

  const merged = await mergePair(page, cdp, true);
  const saved = (d, name) => {
    const key = `${packLevel}_${kind(name)}_${name.includes(" ") ? "clone_" : ""}positionx`;
    return d.prefs[key] !== undefined && d.prefs[key].float !== 0;
  };
  // The snapshot is written every second: the rest of the pile in it, the pair gone from it.
  d = await until(page, "the snapshot of the rest of the pile", (d) => {
    const rest = pile(d);
    return rest.length === built - 2 && rest.every((o) => saved(d, o.name)) && !saved(d, merged) && !saved(d, merged + " (Clone)");
  }, 10);
  await page.waitForTimeout(1500);  // its last writes reach the browser's storage
  const before = new Map(pile(await dump(page)).map((o) => [o.name, o.pos]));

  await page.reload();
  d = await until(page, "the menu after the second reload", menuShown, 40);
  if (level(d) !== packLevel) fail(`after the reload in level ${packLevel} the profile is at level ${level(d)}`);
  await tapWidget(page, cdp, d, "LoadSceneByNum");
  d = await until(page, `level ${packLevel} resumed`, pileBuilt, 30);
  const after = pile(d);
  const names = (list) => [...list].sort().join(", ");
  if (names(after.map((o) => o.name)) !== names(before.keys()))
    fail(`level ${packLevel} came back with [${names(after.map((o) => o.name))}], not the rest of the pile [${names(before.keys())}]`);
  const moved = after.filter((o) => Math.hypot(...o.pos.map((v, i) => v - before.get(o.name)[i])) > 0.25);
  if (moved.length > 2) fail(`the resumed pile is not where it lay: ${moved.map((o) => o.name).join(", ")} moved`);
  console.log(`browser test: after a reload level ${packLevel} resumed with the ${after.length} objects left, without the pair ${merged}`);
}

(async () => {
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
    args: ["--use-angle=swiftshader", "--enable-unsafe-swiftshader", "--disable-background-networking"],
  });
  const watchdog = setTimeout(() => fail("the run took more than 150 s"), 150000);
  try {
    const context = await browser.newContext({ viewport, hasTouch: true, isMobile: true });
    const page = await context.newPage();
    // The vibrations the game asks the browser for (a headless browser has no motor).
    await page.addInitScript(() => {
      window.vibrations = [];
      Object.defineProperty(navigator, "vibrate", { configurable: true, value: (ms) => (window.vibrations.push(ms), true) });
    });
    page.on("console", (m) => lines.push(m.text()));
    page.on("pageerror", (e) => fail("page error: " + e.message));
    if (demo) {
      await page.goto(url + "?demo");
      // The demo plays in the game's time, at the page's pace: the fifth level ends some 45 s in.
      const end = Date.now() + 100000;
      while (Date.now() < end && !lines.some((l) => /^level 5 won/.test(l))) await page.waitForTimeout(250);
      // As `pairpile --demo` writes them: "level 3 won 41.2 s, 52 stars, 80 coins".
      const won = lines.filter((l) => /^level \d+ won \d+\.\d s, \d+ stars, \d+ coins$/.test(l));
      for (const l of won) console.log(l);
      for (let n = 1; n <= 5; ++n)
        if (!won.some((l) => l.startsWith(`level ${n} won`))) fail(`no "level ${n} won" line; console: ${lines.slice(-10).join(" | ")}`);
    } else {
      const cdp = await context.newCDPSession(page);
      await visitAsAnotherPlayer(browser);
      await page.goto(url);
      const merged = await playMenuAndLevel(page, cdp);
      console.log(`browser test: menu drawn, PLAY tapped, ${merged} pair(s) merged by touch, level 1 won`);
      const buzzes = await page.evaluate(() => window.vibrations);
      if (!buzzes.some((ms) => ms >= 1 && ms <= 5)) fail(`no short vibration while pairs went into the doors: ${JSON.stringify(buzzes)}`);
      await page.reload();
      let d = await until(page, "the menu after the reload", menuShown, 40);
      if (level(d) !== 2 || d.ui.texts.TextLevel !== "2")
        fail(`after the reload the profile is at level ${level(d)}, the menu shows ${d.ui.texts.TextLevel}`);
      console.log("browser test: the reload came back with level 2");

      await checkRanking(page, cdp);
      await playPackLevelAndResume(page, cdp);
      // WebGL skips a draw it refuses: a widget or mesh that is simply missing on screen.
      const refused = lines.filter((l) => /GL_INVALID/.test(l));
      if (refused.length) fail(`WebGL refused ${refused.length} call(s), the first: ${refused[0]}`);
    }
  } finally {
    clearTimeout(watchdog);
    await browser.close();
  }
})().catch((e) => fail(e.stack || String(e)));
