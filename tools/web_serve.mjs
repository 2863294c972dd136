#!/usr/bin/env node
// Serves the browser build of the game (or any folder) to this machine alone, for playing and
// testing it in a local browser. It listens on 127.0.0.1 only: the build is a developer's
// work in progress and has no business being reachable from the network.
//
//   node tools/web_serve.mjs DIR [PORT]      PORT defaults to 8080; 0 picks any free port
//
// As a module: `const {url, close} = await startServer(dir, port)`.
//
// It needs nothing but node itself, so that it runs on a fresh machine before any npm install.

import fs from 'node:fs';
import fsp from 'node:fs/promises';
import http from 'node:http';
import path from 'node:path';
import process from 'node:process';
import { fileURLToPath } from 'node:url';

const HOST = '127.0.0.1';
export const DEFAULT_PORT = 8080;

// The types the game's page is made of, plus the few a developer may drop beside it. Browsers
// refuse to compile a .wasm streamed with any other type than application/wasm, and refuse a
// module script served as text/plain, so these have to be exact.
const MIME_TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.wasm': 'application/wasm',
  '.data': 'application/octet-stream',
  '.png': 'image/png',
  '.jpg': 'image/jpeg',
  '.jpeg': 'image/jpeg',
  '.svg': 'image/svg+xml',
  '.ico': 'image/x-icon',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json; charset=utf-8',
  '.txt': 'text/plain; charset=utf-8',
  '.map': 'application/json; charset=utf-8',
  '.webmanifest': 'application/manifest+json; charset=utf-8',
};

export function mimeTypeOf(file) {
  return MIME_TYPES[path.extname(file).toLowerCase()] ?? 'application/octet-stream';
}

// Turns a request target into a path inside `root`, or an HTTP status that says why not.
// The raw target is examined before any URL normalisation, because the WHATWG URL parser
// silently folds "/a/../../x" into "/x" and so would hide an attempt to climb out instead of
// refusing it. Every segment is checked after percent-decoding, which catches "%2e%2e" and
// an encoded slash that would otherwise smuggle a ".." through.
export function resolveRequestPath(root, target) {
  if (typeof target !== 'string' || !target.startsWith('/')) return { status: 400 };
  const rawPath = target.split(/[?#]/, 1)[0];
  let decoded;
  try {
    decoded = decodeURIComponent(rawPath);
  } catch {
    return { status: 400 };
  }
  if (decoded.includes('\0')) return { status: 400 };
  const segments = decoded.split(/[/\\]/);
  if (segments.some((s) => s === '..')) return { status: 404 };
  // A doubled slash at the start would make the rest look absolute to some path APIs; the
  // segments are joined again from scratch so that nothing but `root` can be the base.
  const relative = segments.filter((s) => s !== '' && s !== '.').join(path.sep);
  const full = path.resolve(root, relative);
  if (full !== root && !full.startsWith(root + path.sep)) return { status: 404 };
  return { file: full };
}

const STATUS_TEXT = {
  400: 'Bad request',
  404: 'Not found',
  405: 'Method not allowed',
  500: 'Internal server error',
};

function sendStatus(res, status, extraHeaders = {}) {
  const body = `${status} ${STATUS_TEXT[status] ?? ''}\n`;
  res.writeHead(status, {
    'Content-Type': 'text/plain; charset=utf-8',
    'Content-Length': Buffer.byteLength(body),
    'Cache-Control': 'no-cache',
    ...extraHeaders,
  });
  res.end(res.req.method === 'HEAD' ? undefined : body);
}

// Finds the file a resolved path names: a folder stands for its index.html, and anything that
// is reached through a link pointing outside the served folder is treated as missing.
async function openServedFile(realRoot, file) {
  let real;
  try {
    real = await fsp.realpath(file);
  } catch {
    return null;
  }
  if (real !== realRoot && !real.startsWith(realRoot + path.sep)) return null;
  const stat = await fsp.stat(real);
  if (stat.isDirectory()) {
    return openServedFile(realRoot, path.join(real, 'index.html'));
  }
  if (!stat.isFile()) return null;
  return { file: real, size: stat.size, mtimeMs: stat.mtimeMs };
}

// The compressed copies the build writes beside its large files, in the order they are
// preferred: brotli is the smaller where the browser takes it.
const ENCODINGS = [
  { name: 'br', suffix: '.br' },
  { name: 'gzip', suffix: '.gz' },
];

// The content codings a request's Accept-Encoding allows. A coding given "q=0" is refused,
// and "*" stands for every coding not named.
export function acceptedEncodings(header) {
  const accepted = new Set();
  const refused = new Set();
  let any = false;
  for (const part of String(header ?? '').split(',')) {
    const [token, ...params] = part.trim().toLowerCase().split(';').map((s) => s.trim());
    if (!token) continue;
    const q = params.find((p) => p.startsWith('q='));
    const weight = q === undefined ? 1 : Number(q.slice(2));
    const allowed = Number.isFinite(weight) && weight > 0;
    if (token === '*') any = allowed;
    else (allowed ? accepted : refused).add(token);
  }
  return ENCODINGS.filter((e) => accepted.has(e.name) || (any && !refused.has(e.name)))
    .map((e) => e.name);
}

// The compressed copy of a file to send instead of it, if the browser accepts one and the
// build made it; null to send the file as it is.
async function compressedCopy(realRoot, found, acceptEncoding) {
  for (const name of acceptedEncodings(acceptEncoding)) {
    const { suffix } = ENCODINGS.find((e) => e.name === name);
    const copy = await openServedFile(realRoot, found.file + suffix).catch(() => null);
    if (copy) return { ...copy, encoding: name };
  }
  return null;
}

async function handle(realRoot, req, res, log) {
  if (req.method !== 'GET' && req.method !== 'HEAD') {
    sendStatus(res, 405, { Allow: 'GET, HEAD' });
    return;
  }
  const resolved = resolveRequestPath(realRoot, req.url);
  if (resolved.status) {
    sendStatus(res, resolved.status);
    return;
  }
  const found = await openServedFile(realRoot, resolved.file);
  if (!found) {
    sendStatus(res, 404);
    return;
  }
  // A compressed copy carries the type of the file it stands for; a cache between the server
  // and the browser must keep the copies apart by what each browser accepts.
  const copy = await compressedCopy(realRoot, found, req.headers['accept-encoding']);
  const sent = copy ?? found;
  // A validator for each file and coding, so that a browser asking again (no-cache, or the
  // service worker caching a build the page has just downloaded) hears "not modified" instead
  // of downloading it twice.
  const etag = `"${sent.size.toString(16)}-${Math.floor(sent.mtimeMs).toString(16)}${copy ? `-${copy.encoding}` : ''}"`;
  const validators = { ETag: etag, 'Last-Modified': new Date(Math.floor(sent.mtimeMs / 1000) * 1000).toUTCString() };
  const known = String(req.headers['if-none-match'] ?? '').split(',').map((s) => s.trim());
  if (known.includes(etag) || known.includes('*')) {
    res.writeHead(304, { ...validators, Vary: 'Accept-Encoding', 'Cache-Control': 'no-cache' });
    res.end();
    return;
  }
  res.writeHead(200, {
    ...validators,
    'Content-Type': mimeTypeOf(found.file),
    'Content-Length': sent.size,
    ...(copy ? { 'Content-Encoding': copy.encoding } : {}),
    Vary: 'Accept-Encoding',
    // The build changes under the server while a developer works, and a stale ragbox.wasm
    // beside a fresh ragbox.js fails in confusing ways; no-cache makes the browser revalidate.
    'Cache-Control': 'no-cache',
    'X-Content-Type-Options': 'nosniff',
  });
  if (req.method === 'HEAD') {
    res.end();
    return;
  }
  const stream = fs.createReadStream(sent.file);
  stream.on('error', (err) => {
    log(`error reading ${sent.file}: ${err.message}`);
    res.destroy(err);
  });
  stream.pipe(res);
}

// Starts serving `dir` on 127.0.0.1. Resolves once the server is listening, with its URL
// (ending in "/") and a close() that also ends kept-alive connections, so that a test that
// closes it does not wait for the browser's idle sockets to time out.
export async function startServer(dir, port = DEFAULT_PORT, { log = () => {} } = {}) {
  if (!Number.isInteger(port) || port < 0 || port > 65535) {
    throw new Error(`port must be an integer from 0 to 65535, not ${port}`);
  }
  let realRoot;
  try {
    realRoot = await fsp.realpath(dir);
  } catch (err) {
    throw new Error(`cannot serve ${dir}: ${err.code === 'ENOENT' ? 'no such folder' : err.message}`);
  }
  if (!(await fsp.stat(realRoot)).isDirectory()) {
    throw new Error(`cannot serve ${dir}: not a folder`);
  }
  const server = http.createServer((req, res) => {
    handle(realRoot, req, res, log)
      .then(() => {
        if (res.statusCode >= 400) log(`${res.statusCode} ${req.method} ${req.url}`);
      })
      .catch((err) => {
        log(`500 ${req.method} ${req.url}: ${err.message}`);
        if (!res.headersSent) sendStatus(res, 500);
        else res.destroy(err);
      });
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, HOST, () => {
      server.off('error', reject);
      resolve();
    });
  });
  const actualPort = server.address().port;
  return {
    url: `http://${HOST}:${actualPort}/`,
    port: actualPort,
    close() {
      return new Promise((resolve) => {
        server.close(() => resolve());
        server.closeAllConnections();
      });
    },
  };
}

function usage() {
  return 'usage: node tools/web_serve.mjs DIR [PORT]   (PORT 0 to 65535, default 8080; 0 picks a free port)';
}

async function main(argv) {
  if (argv.includes('--help') || argv.includes('-h')) {
    console.log(usage());
    return 0;
  }
  if (argv.length < 1 || argv.length > 2) {
    console.error(usage());
    return 2;
  }
  const [dir, portText = String(DEFAULT_PORT)] = argv;
  if (!/^\d{1,5}$/.test(portText) || Number(portText) > 65535) {
    console.error(`web_serve: bad port "${portText}"\n${usage()}`);
    return 2;
  }
  let server;
  try {
    server = await startServer(dir, Number(portText), {
      log: (line) => console.error(`web_serve: ${line}`),
    });
  } catch (err) {
    console.error(`web_serve: ${err.code === 'EADDRINUSE' ? `port ${portText} is in use` : err.message}`);
    return 2;
  }
  console.log(`Serving ${path.resolve(dir)} at ${server.url}  (Ctrl-C stops)`);
  await new Promise((resolve) => {
    const stop = () => resolve();
    process.once('SIGINT', stop);
    process.once('SIGTERM', stop);
  });
  await server.close();
  return 0;
}

// Runs as a command only when started directly, not when a test imports startServer.
function startedDirectly() {
  try {
    return fs.realpathSync(process.argv[1]) === fs.realpathSync(fileURLToPath(import.meta.url));
  } catch {
    return false;
  }
}
if (startedDirectly()) {
  process.exitCode = await main(process.argv.slice(2));
}
