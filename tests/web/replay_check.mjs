// Verifies replay files in headless Chromium: each is deflated into a link of the page, opened
// in a fresh page, and the page's own verification read back. Shows that a replay recorded by
// one build of the game (the Node.js lab tools share the browser's code) plays the same in a
// browser.
//
//   node tests/web/replay_check.mjs SITE FILE...
//   SITE: the URL of a served site, or the built site's folder (build/web/site), which is then
//   served on 127.0.0.1 for the check
//
// Prints one line per file and exits 1 when any file does not verify.
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const { browserTools, closeChromium, launchChromium } = await import(path.join(here, 'game_page.mjs'));

const [siteArg, ...files] = process.argv.slice(2);
if (!siteArg || files.length === 0) {
  console.error('usage: node tests/web/replay_check.mjs SITE_URL|SITE_FOLDER FILE...');
  process.exit(2);
}
for (const file of files) {
  if (!fs.existsSync(file)) {
    console.error(`replay_check: ${file}: no such file`);
    process.exit(2);
  }
}
let server = null;
let site = siteArg;
if (fs.existsSync(siteArg) && fs.statSync(siteArg).isDirectory()) {
  const { startServer } = await import(path.join(here, '..', '..', 'tools', 'web_serve.mjs'));
  server = await startServer(siteArg, 0);
  site = server.url;
}
const tools = await browserTools('replay_check');
if (!tools) process.exit(1);
// Without a profile folder of its own, puppeteer makes and removes a temporary one.
const browser = await launchChromium(tools, undefined);
let failed = 0;
try {
  for (const file of files) {
    const link = new URL(site);
    link.hash = 'replay=' + zlib.deflateRawSync(fs.readFileSync(file)).toString('base64url');
    const page = await browser.newPage();
    await page.goto(link.href);
    let check = null;
    for (let i = 0; i < 240 && !check; ++i) {
      await new Promise((resolve) => setTimeout(resolve, 500));
      check = await page.evaluate(() => window.ragboxReplays?.check()).catch(() => null);
    }
    await page.close();
    if (!check?.matched) ++failed;
    console.log(`${file}: ${check ? check.message : 'the page gave no answer in 2 minutes'}`);
  }
} finally {
  await closeChromium(browser);
  if (server) await server.close();
}
process.exit(failed ? 1 : 0);
