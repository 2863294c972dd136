#!/usr/bin/env node
// Plays an online match between two browser pages through a real relay on this machine, as two
// players on two phones would: one creates a room in the lobby and reads its code off the
// page, the other types the code on the lobby's letter pad, both ready up, and they fight with
// their fingers on the on-screen buttons until the match is decided. Both pages must end with
// the same final score. On the way it checks what the page does with a relay address it cannot
// use, and that a page put out of sight mid-match steps away and comes back to its seat.
//
//   node tests/web/online_test.mjs BUILD_WEB_DIR [--shots DIR]
//
// Needs what browser_test.mjs needs (`npm ci` in tests/web, a Chromium) and the relay's
// WebSocket library (Debian's node-ws). Exit code 0 when everything passed, 1 when anything
// failed, 2 on bad arguments.

import { spawn } from 'node:child_process';
import fs from 'node:fs';
import fsp from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import process from 'node:process';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.join(here, '..', '..');
const { startServer } = await import(path.join(root, 'tools', 'web_serve.mjs'));
const {
  Failure, frames, gameErrors, gameState, log, openHome, sleep,
  tapControl, touch, waitFor,
  browserTools, closeChromium, launchChromium, parseArgs, reportResults,
} = await import(path.join(here, 'game_page.mjs'));

// A match is three knock-downs for one side, most of them within seconds of their round's
// fight (see fight()); now and then the fighters get caught up in each other and the round runs
// to its clock (decided on points, or played again when drawn). The bound is for that on a slow machine drawing two pages
// in software (a match of about 40 s here took under 2 minutes on two busy cores), and the
// whole run has a bound of its own on top.
const MATCH_TIMEOUT_MS = 7 * 60_000;
const LOBBY_TIMEOUT_MS = 30_000;
const WHOLE_RUN_TIMEOUT_MS = 11 * 60_000;
const ROUNDS_TO_WIN = 3;

const USAGE = 'usage: node tests/web/online_test.mjs BUILD_WEB_DIR [--shots DIR]';

// Two small phones held sideways, one device pixel per CSS pixel: the test is about the network
// and the fight, and two pages drawn in software share the machine's processors.
const PHONE = { width: 640, height: 296, deviceScaleFactor: 1, isMobile: true, hasTouch: true };

// Two pages in one browser must both keep drawing: none of them is the tab in front.
const BACKGROUND_FLAGS = [
  '--disable-renderer-backgrounding',
  '--disable-background-timer-throttling',
  '--disable-backgrounding-occluded-windows',
];

// The relay as its own process on a free port, as a host would run it; its log is kept for a
// failure's report.
async function startRelay() {
  const child = spawn(process.execPath, [path.join(root, 'tools', 'relay.mjs'), '--port', '0'], {
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const lines = [];
  const keep = (line) => {
    lines.push(line);
    if (lines.length > 200) lines.shift();
  };
  readline.createInterface({ input: child.stderr }).on('line', (line) => keep(`stderr: ${line}`));
  const port = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`the relay did not start within 10 s:\n  ${lines.join('\n  ')}`)), 10_000);
    readline.createInterface({ input: child.stdout }).on('line', (line) => {
      keep(line);
      const listening = / listening port=(\d+)/.exec(line);
      if (listening) {
        clearTimeout(timer);
        resolve(Number(listening[1]));
      }
    });
    child.once('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`the relay stopped with code ${code} before it listened:\n  ${lines.join('\n  ')}`));
    });
  });
  return {
    port,
    url: `ws://127.0.0.1:${port}`,
    lines,
    stop: () => new Promise((resolve) => {
      if (child.exitCode !== null) return resolve();
      child.once('exit', () => resolve());
      child.kill('SIGTERM');
    }),
  };
}

// One player: a page of its own browser context (its own storage, as another phone would
// have), its touch channel, and what it logged.
async function openPlayer(browser, label, run) {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  // expectedErrors: the game's error lines a pass brings about on purpose.
  const player = { label, context, page, transcript: [], cdp: null, expectedErrors: null };
  page.on('console', (message) => {
    player.transcript.push(`${message.type()}: ${message.text()}`);
    if (player.transcript.length > 60) player.transcript.shift();
    if (message.type() === 'error' && !(player.expectedErrors && player.expectedErrors.test(message.text()))) {
      run.problems.push(`${label}: console error: ${message.text()}`);
    }
  });
  page.on('pageerror', (error) => run.problems.push(`${label}: uncaught exception: ${error.message ?? error}`));
  await page.setViewport(PHONE);
  player.cdp = await page.createCDPSession();
  return player;
}

function lobbyOf(state) {
  return (state?.objects ?? []).find((o) => o.page !== undefined && o.typed !== undefined) ?? null;
}

// A line about a player's game for failure messages: the scene, the lobby or the match.
async function describePlayer(player) {
  let state;
  try {
    state = await gameState(player.page);
  } catch (err) {
    return `${player.label}: the state cannot be read (${err.message})`;
  }
  if (!state) return `${player.label}: no game state`;
  const lobby = lobbyOf(state);
  const parts = [`${player.label}: scene ${state.scene}, frame ${state.frame_count}`];
  if (lobby && lobby.page !== 'closed') {
    parts.push(`lobby ${lobby.page} (code "${lobby.code}", status "${lobby.status}")`);
  }
  if (state.online_match) parts.push(`match ${JSON.stringify(state.online_match)}`);
  const errors = gameErrors(state);
  if (errors.length) parts.push(`errors: ${errors.slice(-3).join(' | ')}`);
  return parts.join(', ');
}

async function describeBoth(players) {
  return (await Promise.all(players.map(describePlayer))).join('; ');
}

// Taps the named control until what it leads to is there: on a machine slow enough that a
// panel is still coming in, a tap can reach nothing. Three tries at most.
async function tapThen(player, name, led, what) {
  for (let tries = 1; ; tries++) {
    await tapControl(player.page, player.cdp, name);
    const took = await waitFor(what, led, { timeout: 5_000, interval: 100 }).then(() => true, () => false);
    if (took) return;
    if (tries === 3) {
      throw new Failure(`three taps on ${name} did not lead to ${what}: ${await describePlayer(player)}`);
    }
    log(`  the ${player.label}'s tap on ${name} did not lead to ${what}; tapping again`);
  }
}

const reachable = (player, name) => () => player.page.evaluate((n) => window.ragbox.controlPoint(n) !== null, name);

// From the home screen as it opens to the Online lobby's menu.
async function openLobby(player) {
  await tapThen(player, 'CloseMoreGames', reachable(player, 'Online'), 'the home screen without its panel');
  await tapThen(player, 'Online', reachable(player, 'CreateRoom'), 'the Online lobby');
}

async function lobbyState(player) {
  return lobbyOf(await gameState(player.page));
}

// The relay addresses a page cannot use. One that is no WebSocket address at all is refused
// from the page's address with the reason in the lobby. One the browser refuses to open, as a
// page served over HTTPS refuses a plain ws:// relay on another machine, is said in the lobby
// too, and the game runs on: the browser throws from the socket's constructor there, which
// must not reach the game's code. This page is served over plain HTTP, so the refusal is the
// browser's own words thrown from a stand-in constructor for that one host.
async function badRelayPass(player, baseUrl) {
  player.expectedErrors = /relay/i;
  try {
    await badRelays(player, baseUrl);
  } finally {
    player.expectedErrors = null;
  }
}

async function badRelays(player, baseUrl) {
  await openHome(player.page, `${baseUrl}?relay=${encodeURIComponent('http://127.0.0.1:1/')}`);
  await openLobby(player);
  let lobby = await lobbyState(player);
  if (!/names the relay "http:\/\/127\.0\.0\.1:1\/", which cannot be used: .*not a ws:\/\//.test(lobby?.status ?? '')) {
    throw new Failure(`a relay address that is no WebSocket address is not said in the lobby: ${JSON.stringify(lobby)}`);
  }
  await tapControl(player.page, player.cdp, 'CreateRoom');
  await frames(player.page, 5);
  lobby = await lobbyState(player);
  if (lobby.page !== 'menu') throw new Failure(`the lobby tried to open a room at a refused relay: ${JSON.stringify(lobby)}`);
  log(`  refused from the address: "${lobby.status}"`);

  const insecure = await player.page.evaluateOnNewDocument(() => {
    const Real = window.WebSocket;
    window.WebSocket = class extends Real {
      constructor(url, ...rest) {
        if (String(url).startsWith('ws://relay.insecure.invalid')) {
          throw new DOMException('An insecure WebSocket connection may not be initiated from a page loaded over HTTPS.', 'SecurityError');
        }
        super(url, ...rest);
      }
    };
  });
  try {
    await openHome(player.page, `${baseUrl}?relay=${encodeURIComponent('ws://relay.insecure.invalid:8765')}`);
    await openLobby(player);
    const refused = async () => {
      const seen = await lobbyState(player);
      return seen?.page === 'menu' && seen.status ? seen : null;
    };
    await tapThen(player, 'CreateRoom', refused, 'the lobby to say the browser refused the relay');
    lobby = await refused();
    if (!/cannot be used: the browser refused to open .*insecure WebSocket/.test(lobby.status)) {
      throw new Failure(`the browser's refusal is not said in the lobby: "${lobby.status}"`);
    }
    const before = (await gameState(player.page)).frame_count;
    await frames(player.page, 5);
    const after = (await gameState(player.page)).frame_count;
    if (!(after > before)) throw new Failure(`the game stopped after the browser refused the relay (frame ${before}, then ${after})`);
    log(`  refused by the browser: "${lobby.status}"`);
  } finally {
    await player.page.removeScriptToEvaluateOnNewDocument(insecure.identifier);
  }
}

// The settings screen's quality set to low (each tap goes on to the next of low, medium and
// high), as a player on a slow phone would: two pages drawn in software share the machine,
// and the pictures are not what this test is about.
const QUALITY = 'Canvas/SettingsPanel/Panel/Quality/Value';

async function lowQuality(player) {
  await tapThen(player, 'CloseMoreGames', reachable(player, 'SettingsButton'), 'the home screen without its panel');
  await tapThen(player, 'SettingsButton', reachable(player, QUALITY), 'the settings screen');
  const quality = async () => (await gameState(player.page))?.preferences?.renderQuality;
  for (let taps = 0; taps < 3 && (await quality()) !== 'low'; taps++) {
    const before = await quality();
    await tapThen(player, QUALITY, async () => (await quality()) !== before, `another quality than ${before}`);
  }
  if ((await quality()) !== 'low') throw new Failure(`the ${player.label}'s quality is ${await quality()}, not low`);
  await player.page.keyboard.press('Escape');
  await waitFor('the settings screen to close', reachable(player, 'Online'), { timeout: LOBBY_TIMEOUT_MS });
}

// Host and guest meet in a room: the code is read off the host's lobby and typed on the
// guest's letter pad.
async function meetPass(host, guest, baseUrl, relay) {
  const url = `${baseUrl}?relay=${encodeURIComponent(relay.url)}`;
  await Promise.all([openHome(host.page, url), openHome(guest.page, url)]);
  await Promise.all([host, guest].map(lowQuality));
  await tapThen(host, 'Online', reachable(host, 'CreateRoom'), 'the Online lobby');
  await tapThen(host, 'CreateRoom', async () => (await lobbyState(host))?.page === 'hosting', 'the lobby\'s hosting page');
  const code = await waitFor('the host\'s room code', async () => (await lobbyState(host))?.code || null, {
    timeout: LOBBY_TIMEOUT_MS, detail: () => describePlayer(host),
  });
  if (!/^[23456789ABCDEFGHJKMNPQRSTUVWXYZ]{6}$/.test(code)) throw new Failure(`the room code "${code}" is not six code letters`);
  log(`  the host's room is ${code}`);
  await tapThen(guest, 'Online', reachable(guest, 'JoinRoom'), 'the Online lobby');
  await tapThen(guest, 'JoinRoom', async () => (await lobbyState(guest))?.page === 'typing', 'the lobby\'s letter pad');
  for (let i = 0; i < code.length; i++) {
    await tapThen(guest, `Letter${code[i]}`, async () => (await lobbyState(guest))?.typed === code.slice(0, i + 1),
      `"${code.slice(0, i + 1)}" typed`);
  }
  const typed = (await lobbyState(guest))?.typed;
  if (typed !== code) throw new Failure(`the guest's pad typed "${typed}", not "${code}"`);
  await tapThen(guest, 'JoinNow', async () => (await lobbyState(guest))?.page !== 'typing', 'the join to start');
  await waitFor('both lobbies to reach the fighter pick', async () => {
    const [a, b] = await Promise.all([lobbyState(host), lobbyState(guest)]);
    return a?.page === 'picking' && b?.page === 'picking';
  }, { timeout: LOBBY_TIMEOUT_MS, detail: () => describeBoth([host, guest]) });
  // Each picks a fighter (a fresh player has one, so the arrows come back to it) and readies.
  const ready = (player) => async () => {
    const state = await gameState(player.page);
    return state?.online_match?.active || lobbyOf(state)?.ready === true;
  };
  for (const name of ['FighterNext', 'ArenaNext']) await tapControl(host.page, host.cdp, name);
  await tapThen(host, 'ReadyButton', ready(host), 'the host ready');
  await tapControl(guest.page, guest.cdp, 'FighterNext');
  await tapThen(guest, 'ReadyButton', ready(guest), 'the guest ready');
  await waitFor('the match to start on both pages', async () => {
    const [a, b] = await Promise.all([gameState(host.page), gameState(guest.page)]);
    return a?.online_match?.active && b?.online_match?.active;
  }, { timeout: LOBBY_TIMEOUT_MS, detail: () => describeBoth([host, guest]) });
  log('  both pages are in the match');
}

// One player's fingers. Before each round the crouch button is held until the round begins.
// In the fight the attacker holds the move button and, beside it, presses and lets go of the
// punch button every few steps, while the other player's fighter stands: a fighter walking in
// and punching an idle one knocks it down within seconds of the fight. Presses are timed in
// frames, since the online match takes one physics step a frame however fast the machine
// draws. Ends when the match on this page has its ending or `stop()` says so; while `paused()`
// says so the fingers are off the screen.
const PUNCH_FRAMES = 8;

async function fight(player, seat, { attack, stop, paused }) {
  const name = (action) => `P${seat + 1}${action}`;
  const { page, cdp } = player;
  const point = (action) => page.evaluate((n) => window.ragbox.controlPoint(n), name(action));
  let held = null;  // 'crouch' or 'fight'
  let fingers = [];
  const release = async () => {
    if (fingers.length) await touch(cdp, 'touchEnd', []);
    fingers = [];
    held = null;
  };
  const hold = async (kind, where) => {
    await release();
    fingers = where ? [{ ...where, id: 0 }] : [];
    if (fingers.length) await touch(cdp, 'touchStart', fingers);
    held = kind;
  };
  let punches = 0;
  try {
    while (!stop()) {
      if (paused()) {
        await release();
        await sleep(100);
        continue;
      }
      const match = (await gameState(page))?.online_match;
      if (!match || !match.active || match.ending) break;
      if (match.fighting) {
        if (!attack) {
          if (held) await release();
          await sleep(250);
          continue;
        }
        const [move, punch] = [await point('Move'), await point('Punch')];
        if (move && punch) {
          if (held !== 'fight') await hold('fight', move);
          for (let i = 0; i < 4 && !paused(); i++) {
            await touch(cdp, 'touchStart', [...fingers, { ...punch, id: 1 }]);
            await frames(page, PUNCH_FRAMES);
            await touch(cdp, 'touchEnd', [{ ...punch, id: 1 }]);
            await frames(page, PUNCH_FRAMES);
            punches++;
          }
          continue;
        }
      } else {
        const crouch = await point('Crouch');
        if (crouch && held !== 'crouch') await hold('crouch', crouch);
        else if (!crouch && held) await release();
      }
      await sleep(100);
    }
  } finally {
    await release().catch(() => {});
  }
  return punches;
}

// A page put out of sight in the middle of the match steps away from the room: the other
// page sees it disconnected with the seconds to come back, and when it is back in sight it
// comes back to its seat and the match goes on. The browser stops drawing a hidden page; this
// one is only told it is hidden, which is the part the game answers to.
async function setHidden(page, hidden) {
  await page.evaluate((h) => {
    Object.defineProperty(document, 'hidden', { value: h, configurable: true });
    Object.defineProperty(document, 'visibilityState', { value: h ? 'hidden' : 'visible', configurable: true });
    document.dispatchEvent(new Event('visibilitychange'));
  }, hidden);
}

async function awayAndBack(host, guest) {
  await setHidden(guest.page, true);
  try {
    const seen = await waitFor('the host to see the guest disconnected', async () => {
      const match = (await gameState(host.page))?.online_match;
      return /Opponent disconnected: \d+ s to reconnect/.test(match?.notice ?? '') ? match.notice : null;
    }, { timeout: 15_000, detail: () => describeBoth([host, guest]) });
    log(`  the guest's page is hidden; the host sees "${seen}"`);
    const own = (await gameState(guest.page))?.online_match?.notice;
    if (!/Reconnecting/.test(own ?? '')) throw new Failure(`the hidden guest's notice is "${own}", not that it is reconnecting`);
  } finally {
    await setHidden(guest.page, false);
  }
  await waitFor('the guest to come back to its seat', async () => {
    const [a, b] = await Promise.all([gameState(host.page), gameState(guest.page)]);
    const away = (m) => /disconnected|Reconnecting/.test(m?.notice ?? '');
    return a?.online_match?.active && b?.online_match?.active && !away(a.online_match) && !away(b.online_match);
  }, { timeout: 15_000, detail: () => describeBoth([host, guest]) });
  log('  the guest is back in sight and back in the match');
}

async function matchPass(host, guest, run) {
  const startedAt = Date.now();
  const stop = () => Date.now() - startedAt > MATCH_TIMEOUT_MS;
  // The pages' own animation frames, which the game draws one picture in each of.
  await Promise.all([host, guest].map((p) => p.page.evaluate(() => {
    window.ragboxTestFrames = 0;
    const count = () => {
      window.ragboxTestFrames++;
      requestAnimationFrame(count);
    };
    requestAnimationFrame(count);
  })));
  const framesAt = () => Promise.all([host, guest].map((p) => p.page.evaluate(() => window.ragboxTestFrames)));
  // Each knock-down as the host's page counts it, for the log.
  let lastScore = '0-0';
  const progress = setInterval(async () => {
    try {
      const m = (await gameState(host.page))?.online_match;
      const score = m ? `${m.blue_score}-${m.red_score}` : lastScore;
      if (m?.active && score !== lastScore && !m.ending) {
        lastScore = score;
        log(`  ${score} after ${((Date.now() - startedAt) / 1000).toFixed(1)} s (step ${m.step})`);
      }
    } catch {
      // The page is between scenes; the next look will do.
    }
  }, 1000);
  // Once the first round is under way on both pages, the guest's page goes out of sight and
  // comes back while the host keeps fighting.
  let guestAway = false;
  let awayChecked = false;
  const over = (m) => !m?.active || Boolean(m?.ending);
  const awayCheck = (async () => {
    while (!stop()) {
      const [a, b] = await Promise.all([gameState(host.page), gameState(guest.page)]);
      if (over(a?.online_match) || over(b?.online_match)) return;
      if (a.online_match.fighting && b.online_match.fighting && a.online_match.step > 300) break;
      await sleep(200);
    }
    if (stop()) return;
    guestAway = true;
    try {
      await awayAndBack(host, guest);
      awayChecked = true;
    } finally {
      guestAway = false;
    }
  })();
  let hostPunches;
  try {
    [hostPunches] = await Promise.all([
      fight(host, 0, { attack: true, stop, paused: () => false }),
      fight(guest, 1, { attack: false, stop, paused: () => guestAway }),
      awayCheck,
    ]);
  } finally {
    clearInterval(progress);
  }
  const framesAfter = await framesAt();
  const playedSeconds = (Date.now() - startedAt) / 1000;
  run.figures.framesPerSecond = framesAfter.map((f) => Number((f / playedSeconds).toFixed(1)));
  if (stop()) {
    throw new Failure(`the match did not end within ${MATCH_TIMEOUT_MS / 1000} s: ${await describeBoth([host, guest])}`);
  }
  if (!awayChecked) throw new Failure(`the match ended before the away-and-back check could run: ${await describeBoth([host, guest])}`);
  const ends = await waitFor('both pages to show the match\'s end', async () => {
    const [a, b] = await Promise.all([gameState(host.page), gameState(guest.page)]);
    return a?.online_match?.ending && b?.online_match?.ending ? [a.online_match, b.online_match] : null;
  }, { timeout: 30_000, detail: () => describeBoth([host, guest]) });
  const seconds = ((Date.now() - startedAt) / 1000).toFixed(1);
  const score = (m) => `${m.blue_score}-${m.red_score}`;
  log(`  the match took ${seconds} s (${hostPunches} punches; ${run.figures.framesPerSecond.join(' and ')} frames a second): ` +
      `host "${ends[0].ending}" ${score(ends[0])}, guest "${ends[1].ending}" ${score(ends[1])}`);
  run.figures.match = { seconds: Number(seconds), score: [score(ends[0]), score(ends[1])], ending: ends.map((m) => m.ending) };
  for (const m of ends) {
    if (m.desynced) throw new Failure(`the match went out of step: ${m.ending}`);
  }
  if (score(ends[0]) !== score(ends[1])) {
    throw new Failure(`the pages disagree on the score: host "${ends[0].ending}" ${score(ends[0])}, guest "${ends[1].ending}" ${score(ends[1])}`);
  }
  const most = Math.max(ends[0].blue_score, ends[0].red_score);
  const least = Math.min(ends[0].blue_score, ends[0].red_score);
  if (most !== ROUNDS_TO_WIN || least === most) {
    throw new Failure(`the final score ${score(ends[0])} has no side alone at ${ROUNDS_TO_WIN}`);
  }
  // Each page speaks to its own player: the winner's says it won, the loser's that it lost,
  // each with the score from its own side.
  const hostWon = ends[0].blue_score > ends[0].red_score;
  const [winner, loser] = hostWon ? [ends[0], ends[1]] : [ends[1], ends[0]];
  if (!winner.ending.startsWith(`You won the match ${most}-${least}!`) ||
      !loser.ending.startsWith(`You lost the match ${least}-${most}.`)) {
    throw new Failure(`the pages do not tell one player it won and the other it lost: host "${ends[0].ending}", guest "${ends[1].ending}"`);
  }
  if (!(ends[0].hashes_compared > 0 && ends[1].hashes_compared > 0)) {
    throw new Failure(`the pages compared no state hashes: ${ends[0].hashes_compared} and ${ends[1].hashes_compared}`);
  }
  // Both come back to the home screen once the end has been shown.
  await waitFor('both pages to come back home', async () => {
    const [a, b] = await Promise.all([gameState(host.page), gameState(guest.page)]);
    return a?.scene === 'HomeScene' && b?.scene === 'HomeScene';
  }, { timeout: 30_000, detail: () => describeBoth([host, guest]) });
}

async function main() {
  const args = parseArgs(process.argv.slice(2));
  if (args.help) {
    console.log(USAGE);
    return 0;
  }
  if (args.error) {
    console.error(`online_test: ${args.error}\n${USAGE}`);
    return 2;
  }
  if (!fs.existsSync(path.join(args.buildDir, 'ragbox.wasm'))) {
    console.error(`online_test: ${args.buildDir} is not a web build (build the "web" preset first)`);
    return 1;
  }
  const tools = await browserTools('online_test');
  if (!tools) return 1;
  await fsp.mkdir(args.shotsDir, { recursive: true });

  const run = { problems: [], figures: {} };
  let server = null;
  let relay = null;
  let browser = null;
  let profileDir = null;
  let cleaned = null;
  const cleanup = () => {
    cleaned ??= (async () => {
      if (browser) await closeChromium(browser);
      if (relay) await relay.stop();
      if (server) await server.close();
      if (profileDir) await fsp.rm(profileDir, { recursive: true, force: true });
    })();
    return cleaned;
  };
  process.once('SIGINT', () => cleanup().finally(() => process.exit(130)));
  process.once('SIGTERM', () => cleanup().finally(() => process.exit(143)));
  const watchdog = setTimeout(() => {
    console.error(`online_test: FAILED: the whole run took longer than ${WHOLE_RUN_TIMEOUT_MS / 60000} minutes`);
    cleanup().finally(() => process.exit(1));
  }, WHOLE_RUN_TIMEOUT_MS);
  watchdog.unref();

  const results = [];
  let players = [];
  try {
    server = await startServer(args.buildDir, 0);
    relay = await startRelay();
    log(`serving ${args.buildDir} at ${server.url}; relay at ${relay.url}`);
    profileDir = await fsp.mkdtemp(path.join(os.tmpdir(), 'ragbox-chromium-'));
    browser = await launchChromium(tools, profileDir, BACKGROUND_FLAGS);
    log(`browser ${await browser.version()}`);
    const host = await openPlayer(browser, 'host', run);
    const guest = await openPlayer(browser, 'guest', run);
    players = [host, guest];
    const passes = [
      ['bad relay addresses', () => badRelayPass(guest, server.url)],
      ['meeting in a room', () => meetPass(host, guest, server.url, relay)],
      ['online match', () => matchPass(host, guest, run)],
    ];
    for (const [name, pass] of passes) {
      log(`${name}:`);
      const problemsBefore = run.problems.length;
      try {
        await pass();
        results.push({ name, ok: true });
        log(`${name}: passed`);
      } catch (err) {
        const message = err instanceof Failure ? err.message : err.stack ?? String(err);
        results.push({ name, ok: false, message });
        log(`${name}: FAILED: ${message}`);
        for (const player of players) {
          const file = path.join(args.shotsDir, `online_failed_${player.label}.png`);
          await player.page.screenshot({ path: file }).catch(() => {});
          log(`  ${player.label}'s last console lines:\n    ${player.transcript.slice(-25).join('\n    ')}`);
        }
        log(`  the relay's last lines:\n    ${relay.lines.slice(-20).join('\n    ')}`);
        break;
      }
      for (const problem of run.problems.slice(problemsBefore)) log(`  problem: ${problem}`);
    }
    if (results.every((r) => r.ok)) {
      for (const player of players) await player.page.screenshot({ path: path.join(args.shotsDir, `online_${player.label}.png`) });
    }
  } catch (err) {
    results.push({ name: 'setting up', ok: false, message: err.stack ?? String(err) });
    log(`setting up: FAILED: ${err.stack ?? err}`);
  } finally {
    clearTimeout(watchdog);
    await cleanup();
  }
  return reportResults('online', results, run);
}

process.exitCode = await main();
