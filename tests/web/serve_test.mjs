// The static server that the browser test and developers use for the web build: what it
// serves, with which types, and every way a request could reach a file outside its folder.
//
//   node --test tests/web/serve_test.mjs

import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { acceptedEncodings, startServer } from '../../tools/web_serve.mjs';
import zlib from 'node:zlib';

const serveScript = fileURLToPath(new URL('../../tools/web_serve.mjs', import.meta.url));

// A served folder with one file of each type the game's page is made of, a secret beside it
// that no request may reach, and a link from inside the folder to that secret.
let top;
let served;
let server;

before(async () => {
  top = fs.mkdtempSync(path.join(os.tmpdir(), 'ragbox-serve-'));
  served = path.join(top, 'web');
  fs.mkdirSync(path.join(served, 'sub'), { recursive: true });
  for (const [name, body] of [
    ['index.html', '<!doctype html><title>t</title>'],
    ['ragbox.js', 'var x = 1;'],
    ['ragbox.wasm', '\0asm\x01\0\0\0'],
    ['ragbox.data', 'packed'],
    ['icon.png', '\x89PNG'],
    ['sub/index.html', 'inner'],
    ['a b.txt', 'spaced'],
    ['big.wasm', 'W'.repeat(4096)],
  ]) {
    fs.writeFileSync(path.join(served, name), Buffer.from(body, 'latin1'));
  }
  // The build's compressed copies of one large file.
  fs.writeFileSync(path.join(served, 'big.wasm.br'), zlib.brotliCompressSync(Buffer.from('W'.repeat(4096))));
  fs.writeFileSync(path.join(served, 'big.wasm.gz'), zlib.gzipSync(Buffer.from('W'.repeat(4096))));
  fs.writeFileSync(path.join(top, 'secret.txt'), 'secret');
  fs.symlinkSync(path.join(top, 'secret.txt'), path.join(served, 'link.txt'));
  server = await startServer(served, 0);
});

after(async () => {
  await server?.close();
  fs.rmSync(top, { recursive: true, force: true });
});

// Sends a request with its target exactly as given: http.request does not normalise paths,
// which is what an attacker's client would do too.
function request(target, method = 'GET', headers = {}) {
  return new Promise((resolve, reject) => {
    const req = http.request({ host: '127.0.0.1', port: server.port, path: target, method, headers }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, raw: Buffer.concat(chunks), body: Buffer.concat(chunks).toString('latin1') }));
    });
    req.on('error', reject);
    req.end();
  });
}

test('serves each file of the page with its type, and folders by their index.html', async () => {
  const cases = [
    ['/', 'text/html; charset=utf-8', '<!doctype html><title>t</title>'],
    ['/index.html?stats', 'text/html; charset=utf-8', '<!doctype html><title>t</title>'],
    ['/ragbox.js', 'text/javascript; charset=utf-8', 'var x = 1;'],
    ['/ragbox.wasm', 'application/wasm', '\0asm\x01\0\0\0'],
    ['/ragbox.data', 'application/octet-stream', 'packed'],
    ['/icon.png', 'image/png', '\x89PNG'],
    ['/sub/', 'text/html; charset=utf-8', 'inner'],
    ['/a%20b.txt', 'text/plain; charset=utf-8', 'spaced'],
  ];
  for (const [target, type, body] of cases) {
    const res = await request(target);
    assert.equal(res.status, 200, target);
    assert.equal(res.headers['content-type'], type, target);
    assert.equal(res.headers['cache-control'], 'no-cache', target);
    assert.equal(Number(res.headers['content-length']), Buffer.byteLength(body, 'latin1'), target);
    assert.equal(res.body, body, target);
  }
});

test('sends the build\'s compressed copy that the browser accepts, with the original type', async () => {
  const cases = [
    // Accept-Encoding, the coding expected back (null: the file as it is)
    ['br, gzip, deflate', 'br'],
    ['gzip', 'gzip'],
    ['gzip;q=1, br;q=0', 'gzip'],
    ['*', 'br'],
    ['*, br;q=0', 'gzip'],
    ['identity', null],
    ['', null],
  ];
  for (const [accept, coding] of cases) {
    const res = await request('/big.wasm', 'GET', accept ? { 'Accept-Encoding': accept } : {});
    assert.equal(res.status, 200, accept);
    assert.equal(res.headers['content-type'], 'application/wasm', accept);
    assert.equal(res.headers['content-encoding'], coding ?? undefined, accept);
    assert.match(res.headers.vary, /Accept-Encoding/, accept);
    assert.equal(Number(res.headers['content-length']), res.raw.length, accept);
    const body = coding === 'br' ? zlib.brotliDecompressSync(res.raw)
      : coding === 'gzip' ? zlib.gunzipSync(res.raw) : res.raw;
    assert.equal(body.toString(), 'W'.repeat(4096), accept);
  }
  // A file without copies goes as it is, whatever the browser accepts.
  const plain = await request('/ragbox.js', 'GET', { 'Accept-Encoding': 'br, gzip' });
  assert.equal(plain.headers['content-encoding'], undefined);
  assert.equal(plain.body, 'var x = 1;');
  assert.deepEqual(acceptedEncodings('BR;q=0.5, GZIP'), ['br', 'gzip']);
});

test('answers "not modified" to a browser that holds the same file and coding', async () => {
  const first = await request('/big.wasm', 'GET', { 'Accept-Encoding': 'br' });
  assert.ok(first.headers.etag);
  const again = await request('/big.wasm', 'GET', { 'Accept-Encoding': 'br', 'If-None-Match': first.headers.etag });
  assert.equal(again.status, 304);
  assert.equal(again.raw.length, 0);
  // The gzip copy is another representation with a validator of its own.
  const other = await request('/big.wasm', 'GET', { 'Accept-Encoding': 'gzip', 'If-None-Match': first.headers.etag });
  assert.equal(other.status, 200);
  assert.notEqual(other.headers.etag, first.headers.etag);
});

test('refuses every path that leads out of the folder or is malformed', async () => {
  const cases = [
    ['/../secret.txt', 404],
    ['/sub/../../secret.txt', 404],
    ['/%2e%2e/secret.txt', 404],
    ['/%2E%2E%2Fsecret.txt', 404],
    ['/..%2fsecret.txt', 404],
    ['/..%5csecret.txt', 404],
    ['//' + path.join(top, 'secret.txt').slice(1), 404],
    ['/link.txt', 404],
    ['/index.html%00.png', 400],
    ['/%zz', 400],
    ['secret.txt', 400],
    ['/missing.js', 404],
  ];
  for (const [target, status] of cases) {
    const res = await request(target);
    assert.equal(res.status, status, target);
    assert.ok(!res.body.includes('secret'), `${target} leaked the secret`);
  }
});

test('answers HEAD without a body and refuses other methods', async () => {
  const head = await request('/ragbox.wasm', 'HEAD');
  assert.equal(head.status, 200);
  assert.equal(head.headers['content-length'], '8');
  assert.equal(head.body, '');
  const post = await request('/index.html', 'POST');
  assert.equal(post.status, 405);
  assert.equal(post.headers.allow, 'GET, HEAD');
});

test('listens on the loopback address only', () => {
  assert.match(server.url, /^http:\/\/127\.0\.0\.1:\d+\/$/);
});

test('the command refuses bad arguments with exit code 2', () => {
  for (const args of [[], [path.join(top, 'no-such-folder')], [served, '70000'], [served, 'eighty'], [served, '1', 'extra']]) {
    const run = spawnSync(process.execPath, [serveScript, ...args], { encoding: 'utf8', timeout: 10_000 });
    assert.equal(run.status, 2, `${args.join(' ')}: ${run.stderr}`);
    assert.match(run.stderr, /web_serve|usage/, args.join(' '));
  }
});

test('the command prints its address and stops cleanly on SIGTERM', async () => {
  const { spawn } = await import('node:child_process');
  const child = spawn(process.execPath, [serveScript, served, '0'], { stdio: ['ignore', 'pipe', 'pipe'] });
  const url = await new Promise((resolve, reject) => {
    let out = '';
    child.stdout.on('data', (chunk) => {
      out += chunk;
      const found = /http:\/\/127\.0\.0\.1:\d+\//.exec(out);
      if (found) resolve(found[0]);
    });
    child.on('exit', (code) => reject(new Error(`exited early with ${code}`)));
  });
  const res = await fetch(new URL('ragbox.wasm', url));
  assert.equal(res.headers.get('content-type'), 'application/wasm');
  await res.arrayBuffer();
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  child.kill('SIGTERM');
  assert.deepEqual(await exited, { code: 0, signal: null });
});
