#!/usr/bin/env node
// Plays the WebAssembly build of the game in headless Chromium, as a player would: on a phone
// with fingers and on a desktop with a mouse and keyboard. It checks that the home screen and a
// match are really drawn, that two fingers are two independent pointers, that a purchase
// survives a reload, and that the pages log no errors and load nothing that fails.
//
//   node tests/web/browser_test.mjs BUILD_WEB_DIR [--shots DIR]
//
// Needs `npm ci` in tests/web (for puppeteer-core) and a Chromium: the one named by the
// CHROMIUM environment variable, or `chromium` on PATH. No browser is ever downloaded.
// Screenshots go to --shots DIR, by default a web-shots folder beside the build folder.
// Exit code 0 when everything passed, 1 when anything failed, 2 on bad arguments.

import fs from 'node:fs';
import fsp from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { spawnSync } from 'node:child_process';
import process from 'node:process';
import zlib from 'node:zlib';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const { startServer } = await import(path.join(here, '..', '..', 'tools', 'web_serve.mjs'));
const {
  CONTROL_TIMEOUT_MS, Failure, HOME_TIMEOUT_MS, PHONE_LANDSCAPE, PHONE_PORTRAIT, SCENE_TIMEOUT_MS,
  controlPoint, describeGame, frames, gameErrors, gameState, log, openHome, sleep, tapControl, touch,
  waitFor, waitForScene,
  browserTools, closeChromium, launchChromium, parseArgs, reportResults,
} = await import(path.join(here, 'game_page.mjs'));

// Software GL in a headless browser on a busy CI machine is slow; these are generous on
// purpose, and every wait polls for its condition, so a fast machine never waits them out.
const SYNC_TIMEOUT_MS = 30_000;
const WHOLE_RUN_TIMEOUT_MS = 10 * 60_000;
const PHONE_PLAY_MS = 10_000;
const DESKTOP_PLAY_MS = 4_000;

// Fighter 1's price in the game's price table (GlobalValues::playersPrice).
const FIGHTER1_PRICE = 500;

// A screenshot of a drawn scene has shading, text edges and several objects; a blank or
// single-colour canvas has a handful of colours and no brightness range at all.
const MIN_DISTINCT_COLOURS = 200;
const MIN_BRIGHTNESS_SPREAD = 40;

const USAGE = 'usage: node tests/web/browser_test.mjs BUILD_WEB_DIR [--shots DIR]';

// ---------------------------------------------------------------------------------------------
// Pictures: a small PNG decoder, enough for Chromium's screenshots (8-bit RGB or RGBA, not
// interlaced), so that the blank-picture check needs no image library.

function decodePng(buffer) {
  const signature = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  if (buffer.length < 8 || !buffer.subarray(0, 8).equals(signature)) throw new Error('not a PNG');
  let width = 0;
  let height = 0;
  let channels = 0;
  const idat = [];
  for (let at = 8; at + 8 <= buffer.length; ) {
    const length = buffer.readUInt32BE(at);
    const type = buffer.toString('latin1', at + 4, at + 8);
    const data = buffer.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = data.readUInt32BE(0);
      height = data.readUInt32BE(4);
      const [depth, colourType, , , interlace] = data.subarray(8, 13);
      channels = { 2: 3, 6: 4 }[colourType];
      if (depth !== 8 || !channels || interlace !== 0) {
        throw new Error(`unsupported PNG (bit depth ${depth}, colour type ${colourType}, interlace ${interlace})`);
      }
    } else if (type === 'IDAT') {
      idat.push(data);
    } else if (type === 'IEND') {
      break;
    }
    at += 12 + length;
  }
  if (!width || !height) throw new Error('PNG without a header');
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const stride = width * channels;
  if (raw.length < (stride + 1) * height) throw new Error('PNG data is cut short');
  const pixels = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    const out = y * stride;
    for (let x = 0; x < stride; x++) {
      const a = x >= channels ? pixels[out + x - channels] : 0;
      const b = y > 0 ? pixels[out - stride + x] : 0;
      const c = x >= channels && y > 0 ? pixels[out - stride + x - channels] : 0;
      let predictor;
      switch (filter) {
        case 0: predictor = 0; break;
        case 1: predictor = a; break;
        case 2: predictor = b; break;
        case 3: predictor = (a + b) >> 1; break;
        case 4: {
          const p = a + b - c;
          const pa = Math.abs(p - a);
          const pb = Math.abs(p - b);
          const pc = Math.abs(p - c);
          predictor = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
          break;
        }
        default: throw new Error(`bad PNG filter ${filter} on row ${y}`);
      }
      pixels[out + x] = (line[x] + predictor) & 0xff;
    }
  }
  return { width, height, channels, pixels };
}

// How much there is in a picture: the number of distinct colours and the spread of brightness
// between its darker and brighter parts (5th to 95th percentile, so that a few stray pixels do
// not count as a range).
function pictureFigures(png) {
  const { width, height, channels, pixels } = decodePng(png);
  const colours = new Set();
  const histogram = new Uint32Array(256);
  for (let i = 0; i < pixels.length; i += channels) {
    const r = pixels[i];
    const g = pixels[i + 1];
    const b = pixels[i + 2];
    colours.add((r << 16) | (g << 8) | b);
    histogram[Math.round(0.2126 * r + 0.7152 * g + 0.0722 * b)]++;
  }
  const total = width * height;
  const percentile = (p) => {
    let seen = 0;
    for (let v = 0; v < 256; v++) {
      seen += histogram[v];
      if (seen >= total * p) return v;
    }
    return 255;
  };
  return { width, height, colours: colours.size, brightnessSpread: percentile(0.95) - percentile(0.05) };
}

// Writes the screenshot and fails unless it shows a real picture.
async function checkedScreenshot(page, file, figures) {
  const png = Buffer.from(await page.screenshot({ type: 'png' }));
  await fsp.writeFile(file, png);
  const seen = pictureFigures(png);
  figures[path.basename(file, '.png')] = seen;
  log(`  ${path.basename(file)}: ${seen.width}x${seen.height}, ${seen.colours} colours, brightness spread ${seen.brightnessSpread}`);
  if (seen.colours < MIN_DISTINCT_COLOURS || seen.brightnessSpread < MIN_BRIGHTNESS_SPREAD) {
    throw new Failure(`${path.basename(file)} looks blank: ${seen.colours} colours (at least ${MIN_DISTINCT_COLOURS} expected), ` +
                      `brightness spread ${seen.brightnessSpread} (at least ${MIN_BRIGHTNESS_SPREAD} expected)`);
  }
}

// ---------------------------------------------------------------------------------------------
// The page and the game in it.

// Records everything that counts against a page: console errors, uncaught exceptions, failed
// requests and error responses. Also keeps the recent console lines to show with a failure.
function watchPage(page, label, run) {
  const transcript = [];
  page.on('console', (message) => {
    const text = message.text();
    transcript.push(`${message.type()}: ${text}`);
    if (transcript.length > 40) transcript.shift();
    if (message.type() === 'error') {
      const where = message.location()?.url ? ` (${message.location().url}:${message.location().lineNumber ?? '?'})` : '';
      run.problems.push(`${label}: console error: ${text}${where}`);
    }
  });
  page.on('pageerror', (error) => run.problems.push(`${label}: uncaught exception: ${error.message ?? error}`));
  page.on('requestfailed', (request) =>
    run.problems.push(`${label}: request failed: ${request.url()} (${request.failure()?.errorText ?? 'no reason given'})`));
  page.on('response', (response) => {
    const url = new URL(response.url());
    if (response.status() >= 400) run.problems.push(`${label}: HTTP ${response.status()} for ${url.pathname}`);
    const name = path.posix.basename(url.pathname);
    if (/^ragbox\.(wasm|js|data)$/.test(name) && !(name in run.figures.bytes)) {
      const length = Number(response.headers()['content-length']);
      if (Number.isFinite(length)) run.figures.bytes[name] = length;
    }
  });
  return transcript;
}

// The mouse's pointer in the game's state dump (the UI's id for it).
const MOUSE_POINTER_ID = -1;

// Clicks the named control as a player would: the mouse goes down where the control is, stays
// down for a few frames and comes up. Returns where it clicked and how often it had to aim
// again. The layout can still move in the frame between the look and the press (a banner
// arriving makes room for itself), so the game's state is asked which control the held mouse
// is on. A press that reached no control is let go and aimed again, twice at most; a press on
// another control fails, and so, in the caller, does a press on this one that leads nowhere.
async function clickControl(page, name) {
  for (let aimed = 0; ; aimed++) {
    const point = await controlPoint(page, name);
    await page.mouse.move(point.x, point.y);
    await page.mouse.down();
    await frames(page);
    const mouse = (await gameState(page))?.ui?.pointers?.find((p) => p.id === MOUSE_POINTER_ID);
    const on = mouse?.target ? path.posix.basename(mouse.target) : null;
    await page.mouse.up();
    await frames(page, 2);
    if (on === name) return { point, aimed };
    const at = `(${point.x.toFixed(0)}, ${point.y.toFixed(0)})`;
    if (on !== null) throw new Failure(`the press for ${name} at ${at} landed on ${on}`);
    if (aimed >= 2) throw new Failure(`the press for ${name} at ${at} reached no control, three times`);
    log(`  the press for ${name} at ${at} reached no control (the screen moved under it); aiming again`);
  }
}

// Each round opens with both fighters crouched: the player holds the crouch button (or key)
// until the bout starts, and only then do the move and punch buttons appear.
async function waitForBout(page) {
  return waitFor('the bout to start after the crouch', async () => {
    const state = await gameState(page);
    return state?.GlobalValues?.IsGameStart === true ? state : null;
  }, { timeout: SCENE_TIMEOUT_MS, interval: 200, detail: () => describeGame(page) });
}

// Checks that a match is under way: the scene, both fighters in the dump, and frames passing.
function checkMatchRunning(before, after) {
  if (after.scene !== 'SingleMode') throw new Failure(`the match ended early: the scene is ${after.scene}`);
  for (const fighter of ['Player1', 'Player2']) {
    if (!after.match?.[fighter]) throw new Failure(`the state dump has no ${fighter} in "match"`);
  }
  if (!(after.frame_count > before.frame_count)) {
    throw new Failure(`the game is not running: frame ${before.frame_count} before play, ${after.frame_count} after`);
  }
}

function chestX(state, fighter) {
  const chest = state.match?.[fighter]?.chest;
  return Array.isArray(chest) && typeof chest[0] === 'number' ? chest[0] : null;
}

function moved(before, after) {
  const a = chestX(before, 'Player1');
  const b = chestX(after, 'Player1');
  return a === null || b === null ? null : Number((b - a).toFixed(3));
}

function pressedControls(state) {
  const pressed = new Set();
  for (const object of state.objects ?? []) if (object.button?.pressed) pressed.add(object.name);
  for (const pointer of state.ui?.pointers ?? []) {
    if (pointer.target) pressed.add(path.posix.basename(pointer.target));
  }
  return pressed;
}

function statsText(page) {
  return page.evaluate(() => {
    const box = document.getElementById('stats');
    return { shown: !box.hidden, text: box.textContent };
  });
}

function prefsOf(state) {
  const prefs = state.preferences ?? {};
  return { coins: prefs.Coins, players: String(prefs.Players ?? '').split(',') };
}

// ---------------------------------------------------------------------------------------------
// The passes.

// The two ways the page refuses to start: no WebGL 2, and a game script that does not load.
// Both must end on a message, not on a loading bar that never moves.
async function fallbackPass(browser, baseUrl, run) {
  const context = await browser.createBrowserContext();
  try {
    const page = await context.newPage();
    page.on('pageerror', (error) => run.problems.push(`fallback page: uncaught exception: ${error.message ?? error}`));
    const requested = [];
    page.on('request', (request) => requested.push(new URL(request.url()).pathname));
    await page.evaluateOnNewDocument(() => {
      const original = HTMLCanvasElement.prototype.getContext;
      HTMLCanvasElement.prototype.getContext = function (type, ...rest) {
        return type === 'webgl2' ? null : original.call(this, type, ...rest);
      };
    });
    await page.goto(baseUrl, { waitUntil: 'load', timeout: HOME_TIMEOUT_MS });
    const message = await page.evaluate(() => {
      const error = document.getElementById('error');
      return error.hidden ? null : error.innerText;
    });
    if (!message || !message.includes('WebGL 2')) {
      throw new Failure(`without WebGL 2 the page shows ${message ? `"${message}"` : 'no message'}`);
    }
    if (requested.some((p) => p.endsWith('/ragbox.js'))) throw new Failure('without WebGL 2 the page still loaded ragbox.js');
    log('  without WebGL 2: message shown, game not loaded');

    const blocked = await context.newPage();
    blocked.on('pageerror', (error) => run.problems.push(`blocked-script page: uncaught exception: ${error.message ?? error}`));
    await blocked.setRequestInterception(true);
    blocked.on('request', (request) => {
      if (new URL(request.url()).pathname.endsWith('/ragbox.js')) request.abort('failed');
      else request.continue();
    });
    await blocked.goto(baseUrl, { waitUntil: 'load', timeout: HOME_TIMEOUT_MS });
    await waitFor('the message about a game script that did not load', () => blocked.evaluate(() => {
      const error = document.getElementById('error');
      return !error.hidden && error.innerText;
    }), { timeout: CONTROL_TIMEOUT_MS });
    log('  game script blocked: message shown');
  } finally {
    await context.close();
  }
}

async function phoneMatchPass(page, cdp, baseUrl, run) {
  const home = await openHome(page, `${baseUrl}?stats`);
  run.figures.homeDrawnMs.phone = home;
  log(`  home screen drawn after ${home} ms`);

  // Held upright, the phone is asked to turn; turned, the game takes the new size and plays.
  const rotateShown = () => page.evaluate(() => getComputedStyle(document.getElementById('rotate')).display !== 'none');
  if (!(await rotateShown())) throw new Failure('a phone held upright is not asked to turn sideways');
  await page.screenshot({ path: path.join(run.shotsDir, 'phone_portrait.png') });
  await page.setViewport(PHONE_LANDSCAPE);
  await frames(page, 5);
  if (await rotateShown()) throw new Failure('the turn-your-phone screen stays up on a phone held sideways');

  // The page itself must fit the phone: no scrolling, the canvas over the whole window, and
  // the browser's own touch handling off.
  const layout = await page.evaluate(() => {
    const box = document.getElementById('canvas').getBoundingClientRect();
    const root = document.documentElement;
    return {
      canvas: [box.left, box.top, box.width, box.height],
      window: [innerWidth, innerHeight],
      scroll: [root.scrollWidth, root.scrollHeight],
      touchAction: getComputedStyle(document.getElementById('canvas')).touchAction,
    };
  });
  const [left, top, width, height] = layout.canvas;
  const [windowWidth, windowHeight] = layout.window;
  if (left !== 0 || top !== 0 || width !== windowWidth || height !== windowHeight) {
    throw new Failure(`the canvas does not fill the window: ${JSON.stringify(layout)}`);
  }
  if (layout.scroll[0] > windowWidth || layout.scroll[1] > windowHeight) {
    throw new Failure(`the page can scroll: ${JSON.stringify(layout)}`);
  }
  if (layout.touchAction !== 'none') throw new Failure(`the canvas has touch-action ${layout.touchAction}, not none`);

  await checkedScreenshot(page, path.join(run.shotsDir, 'phone_home.png'), run.figures.pictures);
  for (const name of ['CloseMoreGames', 'SinglePlayer', 'SingleSelect', 'Play']) {
    log(`  tap ${name}`);
    await tapControl(page, cdp, name);
  }
  await waitForScene(page, 'SingleMode');
  log('  match started; holding P1Crouch until the bout starts');
  const crouch = { ...(await controlPoint(page, 'P1Crouch')), id: 0 };
  await touch(cdp, 'touchStart', [crouch]);
  let start;
  try {
    start = await waitForBout(page);
  } finally {
    await touch(cdp, 'touchEnd', []);
  }
  log('  bout started; playing with two fingers');

  // One finger holds the move button the whole time while a second one taps punch; the
  // first event puts both fingers down at once.
  const move = { ...(await controlPoint(page, 'P1Move')), id: 0 };
  const punch = { ...(await controlPoint(page, 'P1Punch')), id: 1 };
  const startedAt = Date.now();
  let punches = 0;
  let bothSeen = false;
  let lastPressed = [];
  await touch(cdp, 'touchStart', [move, punch]);
  try {
    while (Date.now() - startedAt < PHONE_PLAY_MS) {
      await frames(page);
      const held = await gameState(page);
      const pressed = pressedControls(held);
      lastPressed = [...pressed];
      if (pressed.has('P1Move') && pressed.has('P1Punch')) bothSeen = true;
      await sleep(150);
      await touch(cdp, 'touchEnd', [punch]);
      await frames(page);
      await sleep(150);
      await touch(cdp, 'touchStart', [move, punch]);
      punches++;
    }
  } finally {
    await touch(cdp, 'touchEnd', []);
  }
  const end = await gameState(page);
  const seconds = (Date.now() - startedAt) / 1000;
  run.figures.phone = {
    punches,
    matchFps: Number(((end.frame_count - start.frame_count) / seconds).toFixed(1)),
    p1Moved: moved(start, end),
  };
  log(`  played ${seconds.toFixed(1)} s: ${punches} punches, ${run.figures.phone.matchFps} frames a second, fighter 1 moved ${run.figures.phone.p1Moved}`);
  await checkedScreenshot(page, path.join(run.shotsDir, 'phone_match.png'), run.figures.pictures);
  checkMatchRunning(start, end);
  if (!bothSeen) {
    throw new Failure(`the game never saw P1Move and P1Punch held at the same time by two fingers (last seen pressed: ${lastPressed.join(', ') || 'nothing'})`);
  }
  const stats = await statsText(page);
  run.figures.stats.phone = stats.text;
  if (!stats.shown || !stats.text.trim()) throw new Failure('with ?stats the overlay shows no figures after a 10 s match');
  const errors = gameErrors(end);
  if (errors.length) throw new Failure(`the game logged errors during the match:\n  ${errors.join('\n  ')}`);
}

// The match just played with touch travels as a link: a fresh page opened from it re-simulates
// the replay and must end in the very state hash the playing page recorded.
async function replayLinkPass(browser, page, run) {
  const made = await page.evaluate(() => window.ragboxReplays.link());
  if (!made || !made.link) throw new Failure(`the page gives no replay link: ${made && made.error}`);
  // The match's file itself, for the pass that lists the saved replays.
  run.replayBase64 = await page.evaluate(() => JSON.parse(Module.ccall('ragbox_replay_json', 'string', [], [])).bytes);
  log(`  replay of ${made.steps} steps: ${made.bytes} bytes, ${made.packed} deflated, a link of ${made.link.length} characters`);
  run.figures.replayLink = { steps: made.steps, bytes: made.bytes, packed: made.packed, linkChars: made.link.length };
  await page.goto('about:blank').catch(() => {});
  const fresh = await browser.newPage();
  try {
    run.transcripts.replay = watchPage(fresh, 'replay', run);
    await fresh.setViewport(PHONE_LANDSCAPE);
    await fresh.goto(made.link);
    const check = await waitFor('the linked replay to verify', () => fresh.evaluate(() => window.ragboxReplays?.check()),
      { timeout: 120_000, interval: 250 });
    log(`  the fresh page verified it: ${check.message}`);
    run.figures.replayLink.verified = check.end_hash;
    if (check.state !== 'done') throw new Failure(`the linked replay was not verified: ${check.message}`);
    if (check.end_hash !== made.endHash) {
      throw new Failure(`the linked replay ends in ${check.end_hash}, the playing page recorded ${made.endHash}: ${check.message}`);
    }
    if (!check.matched) throw new Failure(`the linked replay diverged: ${check.message}`);
    await waitFor('the replay to be drawn', () => fresh.evaluate(() => window.ragboxHomeDrawnMs !== undefined), { timeout: 60_000 });
    await checkedScreenshot(fresh, path.join(run.shotsDir, 'replay_from_link.png'), run.figures.pictures);
  } finally {
    await fresh.close().catch(() => {});
  }
}

// The Share button hands the picture and text to the browser's own share sheet where there is
// one, and shows the game's panel where there is not (or the browser refuses).
async function sharePass(page, cdp, baseUrl, run) {
  await openHome(page, baseUrl);
  const hasShare = await page.evaluate(() => typeof navigator.share === 'function');
  for (const name of ['CloseMoreGames', 'Share']) {
    log(`  tap ${name}`);
    await tapControl(page, cdp, name);
  }
  if (!hasShare) {
    // The game's own panel: reachable close button, and the request recorded with its picture.
    await controlPoint(page, 'ShareClose');
    const shares = (await gameState(page)).shares ?? [];
    if (shares.length !== 1 || !shares[0].fileExisted) {
      throw new Failure(`the share was not recorded with its picture: ${JSON.stringify(shares)}`);
    }
    log('  this browser has no share sheet: the game\'s panel is shown');
    await tapControl(page, cdp, 'ShareClose');
  }

  // A browser with a share sheet: it gets the request, and the game's panel stays away.
  await page.evaluateOnNewDocument(() => {
    window.ragboxShared = [];
    navigator.share = (data) => {
      window.ragboxShared.push({ title: data.title, text: data.text, files: (data.files || []).map((f) => [f.name, f.type, f.size]) });
      return Promise.resolve();
    };
    navigator.canShare = (data) => Boolean(data);
  });
  await openHome(page, baseUrl);
  for (const name of ['CloseMoreGames', 'Share']) {
    log(`  tap ${name} (with a share sheet)`);
    await tapControl(page, cdp, name);
  }
  const shared = await waitFor('the browser\'s share sheet to get the request', async () => {
    const list = await page.evaluate(() => window.ragboxShared);
    return list && list.length ? list : null;
  }, { timeout: CONTROL_TIMEOUT_MS });
  const [first] = shared;
  // The picture, and beside it the last match's replay once a match has been played.
  const replayOk = first.files.length === 1 || (first.files.length === 2 && first.files[1][0].endsWith('.rbr') && first.files[1][2] > 0);
  if (first.title !== 'Ragbox' || !first.text.includes('https://') || !replayOk || first.files[0][2] <= 0) {
    throw new Failure(`the browser's share sheet got ${JSON.stringify(shared)}`);
  }
  const panelShown = await page.evaluate(() => window.ragbox.controlPoint('ShareClose') !== null);
  if (panelShown) throw new Failure('the game\'s share panel opened although the browser shared');
  log(`  the browser's sheet got "${first.title}" with ${first.files[0][0]} (${first.files[0][2]} bytes)`);
}

// The home screen's Replays list: a saved replay opens the replay screen over the home screen,
// a damaged file beside it is listed as damaged, and Close on the replay screen comes back to
// the list.
async function replaysPass(page, cdp, baseUrl, run) {
  if (!run.replayBase64) throw new Failure('no replay was kept from the match pass');
  await openHome(page, baseUrl);
  await page.evaluate((b64) => {
    const fs = window.FS || Module.FS;
    if (!fs.analyzePath('/data/replays').exists) fs.mkdir('/data/replays');
    fs.writeFile('/data/replays/20261224-120000-000.rbr', Uint8Array.from(atob(b64), (c) => c.charCodeAt(0)));
    fs.writeFile('/data/replays/20261224-130000-000.rbr', 'not a replay');
  }, run.replayBase64);
  for (const name of ['CloseMoreGames', 'Replays', 'ReplayRow1']) {
    log(`  tap ${name}`);
    await tapControl(page, cdp, name);
  }
  await controlPoint(page, 'ReplayClose');
  const state = await gameState(page);
  const screen = state.replayScreen ?? {};
  if (!screen.open || screen.kind !== 'file' || screen.file !== '20261224-120000-000.rbr') {
    throw new Failure(`the replay screen did not open the saved replay: ${JSON.stringify({ ...screen, guest: undefined })}`);
  }
  const list = (state.objects ?? []).find((o) => o.name === 'ReplayList');
  const damaged = list && list.rows && list.rows[0];
  if (!damaged || damaged.playable || !damaged.text.includes('damaged')) {
    throw new Failure(`the damaged file is not listed as damaged: ${JSON.stringify(list && list.rows)}`);
  }
  await frames(page, 10);
  await checkedScreenshot(page, path.join(run.shotsDir, 'replay_screen.png'), run.figures.pictures);
  // At its end the replay shows the match's own last panel, which takes every press in the
  // match; the replay screen's buttons must still answer.
  await waitFor('the replay to reach its end', async () => (await gameState(page))?.replayScreen?.guest?.replayViewer?.done,
    { timeout: 120_000, interval: 250 });
  await tapControl(page, cdp, 'ReplayClose');
  await controlPoint(page, 'ReplayListClose');
  log('  the saved replay played on the replay screen and Close came back to the list');
}

async function purchasePass(page, cdp, baseUrl, run) {
  run.figures.homeDrawnMs.purchase = await openHome(page, baseUrl);
  const before = prefsOf(await gameState(page));
  log(`  before: ${before.coins} coins, fighters ${before.players.join(',')}`);
  if (before.players[1] !== '1') throw new Failure(`fighter 1 is already unlocked before the purchase (Players ${before.players.join(',')})`);
  if (!(before.coins >= FIGHTER1_PRICE)) throw new Failure(`only ${before.coins} coins, fewer than fighter 1's price ${FIGHTER1_PRICE}`);

  for (const name of ['CloseMoreGames', 'SinglePlayer', 'SingleNext']) {
    log(`  tap ${name}`);
    await tapControl(page, cdp, name);
  }
  await waitFor('the fighter scroller to settle on fighter 1', async () => {
    const state = await gameState(page);
    const scroller = state.objects.find((o) => o.name === 'SingleScroller')?.scroller;
    return scroller && scroller.page === 1 && Math.abs(scroller.position - 1) < 1e-3;
  }, { timeout: CONTROL_TIMEOUT_MS, detail: async () => JSON.stringify((await gameState(page)).objects.find((o) => o.name === 'SingleScroller')?.scroller ?? 'no SingleScroller') });
  log('  tap SingleSelect');
  await tapControl(page, cdp, 'SingleSelect');
  const syncsBefore = await page.evaluate(() => window.ragboxSyncCount);
  log('  tap ConfirmYes');
  await tapControl(page, cdp, 'ConfirmYes');

  const expectedCoins = before.coins - FIGHTER1_PRICE;
  await waitFor('fighter 1 unlocked and the coins paid', async () => {
    const now = prefsOf(await gameState(page));
    return now.players[1] === '0' && now.coins === expectedCoins;
  }, { timeout: SCENE_TIMEOUT_MS, detail: async () => JSON.stringify(prefsOf(await gameState(page))) });
  const syncs = await waitFor('the preferences to reach the browser\'s storage', async () => {
    const count = await page.evaluate(() => window.ragboxSyncCount);
    return count > syncsBefore ? count : null;
  }, { timeout: SYNC_TIMEOUT_MS, detail: async () => `ragboxSyncCount ${await page.evaluate(() => window.ragboxSyncCount)} (was ${syncsBefore})` });
  log(`  bought fighter 1; storage writes finished: ${syncsBefore} before, ${syncs} now`);

  run.figures.homeDrawnMs.afterPurchase = await openHome(page, baseUrl);
  const after = prefsOf(await gameState(page));
  log(`  after reload: ${after.coins} coins, fighters ${after.players.join(',')}`);
  if (after.players[1] !== '0' || after.coins !== expectedCoins) {
    throw new Failure(`the purchase did not survive a reload: ${after.coins} coins (expected ${expectedCoins}), fighters ${after.players.join(',')}`);
  }
  // The figures overlay belongs to ?stats alone; the game has handed over figures by now.
  const stats = await statsText(page);
  if (stats.shown) throw new Failure('the figures overlay is shown without ?stats in the address');
}

// Clicks from the home screen to a match. Each click must lead on within a few seconds: to
// the next control, and from Play to the match. A click whose press reached its control and
// then led nowhere fails the pass, with where the click went and where the control is now.
// Returns how many presses had to be aimed again because the screen moved under them.
async function clickOnToMatch(page) {
  const steps = ['CloseMoreGames', 'SinglePlayer', 'SingleSelect', 'Play'];
  let reaimed = 0;
  for (let i = 0; i < steps.length; i++) {
    const name = steps[i];
    const ledOn = i + 1 < steps.length
      ? () => page.evaluate((n) => window.ragbox.controlPoint(n) !== null, steps[i + 1])
      : async () => (await gameState(page))?.scene === 'SingleMode';
    log(`  click ${name}`);
    const { point, aimed } = await clickControl(page, name);
    reaimed += aimed;
    const deadline = Date.now() + 3000;
    while (!(await ledOn()) && Date.now() < deadline) await sleep(100);
    if (!(await ledOn())) {
      const now = await page.evaluate((n) => window.ragbox.controlPoint(n), name);
      const where = (p) => (p ? `(${p.x.toFixed(0)}, ${p.y.toFixed(0)})` : 'unreachable');
      throw new Failure(`the click on ${name} at ${where(point)} reached it and led nowhere; ` +
        `the control is now at ${where(now)}; ${await describeGame(page)}`);
    }
  }
  return reaimed;
}

async function desktopPass(browser, baseUrl, run) {
  // A context of its own starts with empty storage, as a first visit on another machine.
  const context = await browser.createBrowserContext();
  try {
    const page = await context.newPage();
    const transcript = watchPage(page, 'desktop', run);
    run.transcripts.desktop = transcript;
    run.pages.desktop = page;
    await page.setViewport({ width: 1280, height: 720, deviceScaleFactor: 1, isMobile: false, hasTouch: false });
    const home = await openHome(page, `${baseUrl}?stats`);
    run.figures.homeDrawnMs.desktop = home;
    log(`  home screen drawn after ${home} ms`);
    await checkedScreenshot(page, path.join(run.shotsDir, 'desktop_home.png'), run.figures.pictures);
    run.figures.desktopPressesReaimed = await clickOnToMatch(page);
    await waitForScene(page, 'SingleMode');
    log('  match started; holding S (crouch) until the bout starts');
    await page.keyboard.down('KeyS');
    let start;
    try {
      start = await waitForBout(page);
    } finally {
      await page.keyboard.up('KeyS');
    }
    log('  bout started; playing with the keyboard');
    const startedAt = Date.now();
    let punches = 0;
    await page.keyboard.down('KeyD');
    try {
      while (Date.now() - startedAt < DESKTOP_PLAY_MS) {
        await page.keyboard.down('KeyF');
        await frames(page);
        await sleep(150);
        await page.keyboard.up('KeyF');
        await frames(page);
        await sleep(150);
        punches++;
      }
    } finally {
      await page.keyboard.up('KeyD');
    }
    const end = await gameState(page);
    const seconds = (Date.now() - startedAt) / 1000;
    run.figures.desktop = {
      punches,
      matchFps: Number(((end.frame_count - start.frame_count) / seconds).toFixed(1)),
      p1Moved: moved(start, end),
    };
    log(`  played ${seconds.toFixed(1)} s: ${punches} punches, ${run.figures.desktop.matchFps} frames a second, fighter 1 moved ${run.figures.desktop.p1Moved}`);
    await checkedScreenshot(page, path.join(run.shotsDir, 'desktop_match.png'), run.figures.pictures);
    checkMatchRunning(start, end);
    run.figures.stats.desktop = (await statsText(page)).text;
    const errors = gameErrors(end);
    if (errors.length) throw new Failure(`the game logged errors during the match:\n  ${errors.join('\n  ')}`);
  } catch (err) {
    // The context and its page go when this pass ends, so what they show is kept now.
    await reportFailure(run, 'desktop match');
    throw err;
  } finally {
    delete run.pages.desktop;
    await context.close();
  }
}

// The installed web app: the manifest passes the browser's installability check, the first
// visit caches the whole build, the game then starts and reaches a match with the server
// gone, and a new build replaces the cache whole and says "updated" once. It runs on a copy
// of the build with a server of its own, since it stops that server and changes the build;
// the other port makes it another site to the browser, with a cache of its own. It runs in
// the browser's own profile: a private window can never install a page.
async function offlinePass(browser, buildDir, run) {
  const copy = await fsp.mkdtemp(path.join(os.tmpdir(), 'ragbox-offline-'));
  let server = null;
  let page = null;
  try {
    await fsp.cp(buildDir, copy, { recursive: true });
    server = await startServer(copy, 0);
    const port = server.port;
    page = await browser.newPage();
    // Errors count here as everywhere, except what the page meets by design while the server
    // is stopped: the worker's check for a newer build, which the page reports as a warning.
    let offline = false;
    page.on('console', (message) => {
      if (message.type() === 'error' && !offline) run.problems.push(`offline: console error: ${message.text()}`);
    });
    page.on('pageerror', (error) => run.problems.push(`offline: uncaught exception: ${error.message ?? error}`));
    page.on('requestfailed', (request) => {
      if (!offline) run.problems.push(`offline: request failed: ${request.url()}`);
    });
    await page.setViewport({ width: 1280, height: 720, deviceScaleFactor: 1, isMobile: false, hasTouch: false });
    const cdp = await page.createCDPSession();

    await openHome(page, server.url);
    const cacheNames = () => page.evaluate(async () => (await caches.keys()).filter((k) => k.startsWith('ragbox-')));
    const digestOf = async (dir) => /const BUILD = '([0-9a-f]+)'/.exec(await fsp.readFile(path.join(dir, 'sw.js'), 'utf8'))?.[1];
    const firstDigest = await digestOf(copy);
    await waitFor('the service worker to keep the build and control the page', async () => {
      const controlled = await page.evaluate(() => Boolean(navigator.serviceWorker?.controller));
      const names = await cacheNames();
      return controlled && names.length === 1 && names[0] === `ragbox-${firstDigest}`;
    }, { timeout: SCENE_TIMEOUT_MS, detail: async () => JSON.stringify(await cacheNames()) });
    const { installabilityErrors } = await cdp.send('Page.getInstallabilityErrors');
    if (installabilityErrors.length) {
      throw new Failure(`the browser would not install the page: ${JSON.stringify(installabilityErrors)}`);
    }
    log(`  first visit: build ${firstDigest} cached; installable`);

    await server.close();
    server = null;
    offline = true;
    await openHome(page, `http://127.0.0.1:${port}/`);
    run.figures.offlinePressesReaimed = await clickOnToMatch(page);
    await waitForScene(page, 'SingleMode');
    log('  server stopped: the game started from the cache and reached a match');

    // A new build: one changed file is enough for a new digest.
    await fsp.appendFile(path.join(copy, 'index.html'), '<!-- a newer build -->\n');
    const rebuilt = spawnSync('python3', [path.join(here, '..', '..', 'tools', 'web_offline.py'), copy,
      path.join(here, '..', '..', 'src', 'app', 'web', 'sw.js')], { encoding: 'utf8' });
    if (rebuilt.status !== 0) throw new Failure(`web_offline.py failed: ${rebuilt.stderr}`);
    const secondDigest = await digestOf(copy);
    if (secondDigest === firstDigest) throw new Failure('a changed build kept its digest');
    server = await startServer(copy, port);
    offline = false;
    await openHome(page, server.url);
    await waitFor('the page to say the game was updated', () => page.evaluate(() => {
      const note = document.getElementById('updated');
      return !note.hidden && note.textContent.includes('updated');
    }), { timeout: SCENE_TIMEOUT_MS });
    await waitFor('the new build\'s cache to replace the old one', async () => {
      const names = await cacheNames();
      return names.length === 1 && names[0] === `ragbox-${secondDigest}`;
    }, { timeout: SCENE_TIMEOUT_MS, detail: async () => JSON.stringify(await cacheNames()) });
    await openHome(page, server.url);
    await sleep(1500);
    if (await page.evaluate(() => !document.getElementById('updated').hidden)) {
      throw new Failure('the page said "updated" again on the next start of the same build');
    }
    log(`  new build ${secondDigest} replaced the cache and said "updated" once`);
  } finally {
    if (server) await server.close();
    if (page) await page.close().catch(() => {});
    await fsp.rm(copy, { recursive: true, force: true });
  }
}

// ---------------------------------------------------------------------------------------------

async function main() {
  const args = parseArgs(process.argv.slice(2));
  if (args.help) {
    console.log(USAGE);
    return 0;
  }
  if (args.error) {
    console.error(`browser_test: ${args.error}\n${USAGE}`);
    return 2;
  }
  const missing = ['index.html', 'ragbox.js', 'ragbox.wasm', 'ragbox.data', 'icon.png'].filter(
    (name) => !fs.existsSync(path.join(args.buildDir, name)));
  if (missing.length) {
    console.error(`browser_test: ${args.buildDir} is not a web build: ${missing.join(', ')} missing (build the "web" preset first)`);
    return 1;
  }
  const tools = await browserTools('browser_test');
  if (!tools) return 1;
  await fsp.mkdir(args.shotsDir, { recursive: true });

  const run = {
    shotsDir: args.shotsDir,
    problems: [],
    transcripts: {},
    pages: {},
    figures: { homeDrawnMs: {}, bytes: {}, stats: {}, pictures: {} },
  };
  let server = null;
  let browser = null;
  let profileDir = null;
  let cleaned = null;
  // Closes the browser and the server and removes the browser's profile, whichever way the
  // run ends; a second call waits for the first.
  const cleanup = () => {
    cleaned ??= (async () => {
      if (browser) await closeChromium(browser);
      if (server) await server.close();
      if (profileDir) await fsp.rm(profileDir, { recursive: true, force: true });
    })();
    return cleaned;
  };
  let stopping = false;
  const onSignal = (signal, code) => {
    stopping = true;
    log(`${signal}: stopping`);
    cleanup().finally(() => process.exit(code));
  };
  process.once('SIGINT', () => onSignal('SIGINT', 130));
  process.once('SIGTERM', () => onSignal('SIGTERM', 143));
  const watchdog = setTimeout(() => {
    console.error(`browser_test: FAILED: the whole run took longer than ${WHOLE_RUN_TIMEOUT_MS / 60000} minutes`);
    cleanup().finally(() => process.exit(1));
  }, WHOLE_RUN_TIMEOUT_MS);
  watchdog.unref();

  const results = [];
  try {
    server = await startServer(args.buildDir, 0);
    log(`serving ${args.buildDir} at ${server.url}`);
    profileDir = await fsp.mkdtemp(path.join(os.tmpdir(), 'ragbox-chromium-'));
    browser = await launchChromium(tools, profileDir);
    log(`browser ${await browser.version()} from ${tools.executablePath}`);

    const phone = await browser.newPage();
    run.transcripts.phone = watchPage(phone, 'phone', run);
    run.pages.phone = phone;
    await phone.setViewport(PHONE_PORTRAIT);
    const cdp = await phone.createCDPSession();

    const passes = [
      ['fallback pages', () => fallbackPass(browser, server.url, run)],
      ['phone match', () => phoneMatchPass(phone, cdp, server.url, run)],
      ['replay link', () => replayLinkPass(browser, phone, run)],
      ['phone purchase', () => purchasePass(phone, cdp, server.url, run)],
      ['phone share', () => sharePass(phone, cdp, server.url, run)],
      ['phone replays', () => replaysPass(phone, cdp, server.url, run)],
      ['desktop match', async () => {
        // The phone's game would go on drawing in the background and take the processor
        // from the desktop pass, whose figures would then say more about the phone than
        // about the desktop.
        await phone.goto('about:blank').catch(() => {});
        await desktopPass(browser, server.url, run);
      }],
      ['offline app', () => offlinePass(browser, args.buildDir, run)],
    ];
    for (const [name, pass] of passes) {
      if (stopping) break;
      log(`${name}:`);
      const problemsBefore = run.problems.length;
      try {
        await pass();
        results.push({ name, ok: true });
        log(`${name}: passed`);
      } catch (err) {
        // A pass cut short by Ctrl-C fails for that reason alone; its errors say nothing.
        if (stopping) break;
        const message = err instanceof Failure ? err.message : err.stack ?? String(err);
        results.push({ name, ok: false, message });
        log(`${name}: FAILED: ${message}`);
        if (name.startsWith('phone')) await reportFailure(run, name);
      }
      for (const problem of run.problems.slice(problemsBefore)) log(`  problem: ${problem}`);
    }
  } catch (err) {
    results.push({ name: 'setting up', ok: false, message: err.stack ?? String(err) });
    log(`setting up: FAILED: ${err.stack ?? err}`);
  } finally {
    clearTimeout(watchdog);
    await cleanup();
  }

  return reportResults('browser', results, run);
}

// Keeps what a failed pass leaves on screen and the page's last console lines, which together
// usually tell what went wrong.
async function reportFailure(run, passName) {
  const key = passName.startsWith('desktop') ? 'desktop' : 'phone';
  const page = run.pages[key];
  if (!page) return;
  const file = path.join(run.shotsDir, `failed_${passName.replace(/\W+/g, '_')}.png`);
  try {
    await page.screenshot({ path: file });
    log(`  screenshot of the failure: ${file}`);
  } catch (err) {
    log(`  no screenshot of the failure: ${err.message}`);
  }
  const lines = run.transcripts[key] ?? [];
  if (lines.length) log(`  last console lines:\n    ${lines.join('\n    ')}`);
}

process.exitCode = await main();
