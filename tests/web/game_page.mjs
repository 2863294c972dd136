// What the browser tests share: the Chromium they start, the waits that say what they waited
// for, and the game's page as a test reaches it (its state, its controls, taps by touch).

import fs from 'node:fs';
import path from 'node:path';
import process from 'node:process';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));

// Software GL in a headless browser on a busy CI machine is slow; these are generous on
// purpose, and every wait polls for its condition, so a fast machine never waits them out.
export const HOME_TIMEOUT_MS = 60_000;
export const CONTROL_TIMEOUT_MS = 30_000;
export const SCENE_TIMEOUT_MS = 45_000;

export const CHROMIUM_FLAGS = [
  // puppeteer's `headless: true` passes --headless=new as well; naming it here keeps the
  // command line the same should that default ever change.
  '--headless=new',
  // ANGLE on SwiftShader is the software WebGL 2 that draws reliably in headless Chromium.
  '--use-angle=swiftshader',
  '--enable-unsafe-swiftshader',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--disable-quic',
];

export class Failure extends Error {}

export function log(line) {
  console.log(`[${(performance.now() / 1000).toFixed(1).padStart(6)}s] ${line}`);
}

export function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const dir of (process.env.PATH ?? '').split(path.delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      const candidate = path.join(dir || '.', name);
      try {
        fs.accessSync(candidate, fs.constants.X_OK);
        return candidate;
      } catch {
        // Not in this folder; keep looking.
      }
    }
  }
  return null;
}

// The Chromium to run and puppeteer to drive it, or null after saying on stderr, as `tool`,
// what is missing and how to get it.
export async function browserTools(tool) {
  const executablePath = findChromium();
  if (!executablePath) {
    console.error(`${tool}: no Chromium found: install Debian's chromium or set CHROMIUM to its path`);
    return null;
  }
  try {
    const puppeteer = (await import('puppeteer-core')).default;
    return { puppeteer, executablePath };
  } catch (err) {
    console.error(`${tool}: puppeteer-core is not installed (run "npm ci" in ${here}): ${err.message}`);
    return null;
  }
}

// Starts headless Chromium with the tests' flags and `extraFlags`, its profile in `profileDir`
// (undefined: a temporary one of puppeteer's).
export function launchChromium({ puppeteer, executablePath }, profileDir, extraFlags = []) {
  return puppeteer.launch({
    executablePath,
    headless: true,
    userDataDir: profileDir,
    // Chromium's sandbox refuses to start as root; anyone else keeps it.
    args: [...CHROMIUM_FLAGS, ...extraFlags, ...(process.getuid?.() === 0 ? ['--no-sandbox'] : [])],
    timeout: 60_000,
    protocolTimeout: 120_000,
    // The test's own handlers close everything in order.
    handleSIGINT: false,
    handleSIGTERM: false,
    handleSIGHUP: false,
  });
}

// Closes the browser, then ends whatever is left of its process group: a GPU process was once
// seen spinning on after a failed run.
export async function closeChromium(browser) {
  const pid = browser.process()?.pid;
  await browser.close().catch((err) => log(`closing the browser failed: ${err.message}`));
  if (pid) {
    try {
      process.kill(-pid, 'SIGKILL');
    } catch {
      // Nothing was left.
    }
  }
}

// Adds the check that the pages logged no errors, prints each failure, the run's figures and
// the count as `label: N passed, M failed`, and returns the exit code.
export function reportResults(label, results, run) {
  if (run.problems.length) {
    results.push({ name: 'no errors in the pages', ok: false, message: `${run.problems.length} problems:\n  ${run.problems.join('\n  ')}` });
  } else if (results.length) {
    results.push({ name: 'no errors in the pages', ok: true });
  }
  const failed = results.filter((r) => !r.ok);
  for (const r of failed) console.log(`FAILED ${r.name}: ${r.message}`);
  console.log(JSON.stringify({ passed: failed.length === 0, ...run.figures }));
  console.log(`${label}: ${results.length - failed.length} passed, ${failed.length} failed`);
  return failed.length ? 1 : 0;
}

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Calls `probe` until it returns something other than null, undefined or false, and returns
// that. On time-out the failure says what was awaited and, through `detail`, what was seen
// last, since "timed out" alone never tells which part of the game is stuck.
export async function waitFor(what, probe, { timeout, interval = 100, detail } = {}) {
  const deadline = Date.now() + timeout;
  let lastError = null;
  for (;;) {
    try {
      const value = await probe();
      if (value !== null && value !== undefined && value !== false) return value;
      lastError = null;
    } catch (err) {
      if (err instanceof Failure) throw err;
      lastError = err;
    }
    if (Date.now() >= deadline) {
      let seen = '';
      try {
        seen = detail ? await detail() : '';
      } catch (err) {
        seen = `(could not read the state: ${err.message})`;
      }
      const parts = [`timed out after ${timeout / 1000} s waiting for ${what}`];
      if (seen) parts.push(`last seen: ${seen}`);
      if (lastError) parts.push(`last error: ${lastError.message}`);
      throw new Failure(parts.join('; '));
    }
    await sleep(interval);
  }
}

export async function gameState(page) {
  return page.evaluate(() => window.ragbox?.state() ?? null);
}

// A short line about where the game is, for failure messages.
export async function describeGame(page) {
  return page.evaluate(() => {
    const error = document.getElementById('error');
    if (error && !error.hidden) return `the page shows an error: ${error.innerText.replace(/\s+/g, ' ')}`;
    const state = window.ragbox?.state();
    if (!state) return `no game state yet (status "${document.getElementById('status')?.textContent ?? ''}")`;
    return `scene ${state.scene}, frame ${state.frame_count}, time ${Number(state.time).toFixed(1)}`;
  });
}

// Navigates and waits for the game's first frame; returns the page's own figure of when it
// was drawn. An error screen ends the wait at once with its message.
export async function openHome(page, url) {
  await page.goto(url, { waitUntil: 'load', timeout: HOME_TIMEOUT_MS });
  const drawnMs = await waitFor('the home screen to be drawn', async () => {
    const seen = await page.evaluate(() => {
      const error = document.getElementById('error');
      if (error && !error.hidden) return { error: error.innerText.replace(/\s+/g, ' ') };
      return { drawn: window.ragboxHomeDrawnMs ?? null };
    });
    if (seen.error) throw new Failure(`the page shows an error instead of the game: ${seen.error}`);
    return seen.drawn;
  }, { timeout: HOME_TIMEOUT_MS, interval: 200, detail: () => describeGame(page) });
  const state = await waitFor('the game state after the first frame', () => gameState(page), {
    timeout: CONTROL_TIMEOUT_MS, detail: () => describeGame(page),
  });
  if (state.scene !== 'HomeScene') throw new Failure(`the game started in ${state.scene}, not HomeScene`);
  await waitFor('the loading screen to go away', () => page.evaluate(() => document.getElementById('loading').hidden), {
    timeout: CONTROL_TIMEOUT_MS,
  });
  return Math.round(drawnMs);
}

// Waits until the named control can be reached and stays put between two looks, so that a
// panel still sliding in is not tapped where it was a moment ago.
export async function controlPoint(page, name) {
  let previous = null;
  return waitFor(`control ${name}`, async () => {
    const point = await page.evaluate((n) => window.ragbox.controlPoint(n), name);
    const steady = point && previous && Math.abs(point.x - previous.x) < 0.5 && Math.abs(point.y - previous.y) < 0.5;
    previous = point;
    // The next look waits for the game to draw again: on a loaded machine a frame can take
    // longer than the poll interval, and two looks within one frame always agree.
    if (!steady) await frames(page, 2);
    return steady ? point : null;
  }, {
    timeout: CONTROL_TIMEOUT_MS,
    interval: 80,
    detail: async () => `${await page.evaluate(() => window.ragbox.lastControlError)}; ${await describeGame(page)}`,
  });
}

// A phone of 390 by 844 CSS pixels at three device pixels each, upright and turned.
export const PHONE_PORTRAIT = { width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true };
export const PHONE_LANDSCAPE = { ...PHONE_PORTRAIT, width: 844, height: 390 };

// Lets the page draw `count` frames; the game runs one step per animation frame, so this is
// how long a finger or button has to stay down for the game to see it as a press.
export async function frames(page, count = 3) {
  await page.evaluate((n) => new Promise((resolve) => {
    const step = () => (--n <= 0 ? resolve() : requestAnimationFrame(step));
    requestAnimationFrame(step);
  }), count);
}

// Touches go through CDP's Input.dispatchTouchEvent. A touchStart lists every finger on the
// screen after it, and the ones not yet down are pressed; a touchEnd lists the fingers that
// are lifted (an empty list lifts them all).
export async function touch(cdp, type, points) {
  await cdp.send('Input.dispatchTouchEvent', {
    type,
    touchPoints: points.map((p) => ({ x: p.x, y: p.y, id: p.id, radiusX: 4, radiusY: 4, force: 1 })),
  });
}

export async function tapControl(page, cdp, name) {
  const point = await controlPoint(page, name);
  await touch(cdp, 'touchStart', [{ ...point, id: 0 }]);
  await frames(page);
  await touch(cdp, 'touchEnd', []);
  await frames(page, 2);
}

export async function waitForScene(page, scene) {
  return waitFor(`scene ${scene}`, async () => {
    const state = await gameState(page);
    return state?.scene === scene ? state : null;
  }, { timeout: SCENE_TIMEOUT_MS, interval: 200, detail: () => describeGame(page) });
}

// The game's own error lines, apart from the diagnostic it writes whenever a fighter's fist
// touches its own arm, which is routine in a fight.
export function gameErrors(state) {
  return (state?.log ?? [])
    .filter((line) => line.level === 'error' && !line.text.startsWith('This is me'))
    .map((line) => line.text);
}

// The page tests' command line: the built site's folder and, with --shots, where pictures go.
export function parseArgs(argv) {
  let buildDir = null;
  let shotsDir = null;
  for (let i = 0; i < argv.length; i++) {
    const arg = argv[i];
    if (arg === '--shots') {
      if (i + 1 >= argv.length) return { error: '--shots needs a folder' };
      shotsDir = argv[++i];
    } else if (arg === '--help' || arg === '-h') {
      return { help: true };
    } else if (arg.startsWith('-')) {
      return { error: `unknown option ${arg}` };
    } else if (buildDir === null) {
      buildDir = arg;
    } else {
      return { error: `unexpected argument ${arg}` };
    }
  }
  if (buildDir === null) return { error: 'the build folder is missing' };
  buildDir = path.resolve(buildDir);
  return { buildDir, shotsDir: path.resolve(shotsDir ?? path.join(buildDir, '..', 'web-shots')) };
}
