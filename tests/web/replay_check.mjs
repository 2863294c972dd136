// Verifies replay files in headless Chromium: each is deflated into a link of the page, opened
// in a fresh page, and the page's own verification read back. Shows that a replay recorded by
// one build of the game (the Node.js lab tools share the browser's code) plays the same in a
// browser.
//
//   node tests/web/replay_check.mjs URL_OF_THE_SERVED_SITE FILE...
//   (for example, serve build/web/site with `python3 -m http.server 8765` first)
//
// Prints one line per file and exits 1 when any file does not verify.
import fs from 'node:fs';
import zlib from 'node:zlib';
import puppeteer from 'puppeteer-core';

const [site, ...files] = process.argv.slice(2);
if (!site || files.length === 0) {
  console.error('usage: node tests/web/replay_check.mjs SITE_URL FILE...');
  process.exit(2);
}
const browser = await puppeteer.launch({
  executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
  headless: true,
  args: ['--headless=new', '--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--no-first-run',
         ...(process.getuid?.() === 0 ? ['--no-sandbox'] : [])],
});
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
  await browser.close();
}
process.exit(failed ? 1 : 0);
