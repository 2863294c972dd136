#!/usr/bin/env node
// The relay of online matches: players meet in a room by its code, and the relay passes each
// one's messages to the other. It keeps no game state at all, only rooms of two seats, so any
// number of relays can run side by side, each owning the rooms whose codes it handed out.
//
//   node tools/relay.mjs [--port P] [--host H] [--delay MS] [--jitter MS] [--loss P]
//                        [--window MS] [--join-limit N] [--create-limit N] [--trust-forwarded]
//                        [--shard C]
//
// As a module: `const relay = await startRelay({port: 0}); ... relay.port ...; await relay.close()`.
//
// The protocol is JSON text frames of at most 4096 bytes. A client sends create, join, rejoin,
// send and ping; the relay answers room, peer, data, pong and error. A peer that sends a
// malformed, oversized or binary frame, or more messages than the rate cap allows, is dropped
// with a log line, and the other player is told it is gone.

import crypto from 'node:crypto';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import process from 'node:process';
import { fileURLToPath } from 'node:url';

// The WebSocket library: npm's copy beside this file when there is one, else Debian's node-ws,
// which Debian installs outside Node's own search path.
function loadWs() {
  const require = createRequire(import.meta.url);
  for (const name of ['ws', '/usr/share/nodejs/ws', '/usr/lib/nodejs/ws']) {
    try {
      return require(name);
    } catch {
      // Try the next place.
    }
  }
  return null;
}

export const ws = loadWs();

export const DEFAULT_PORT = 8765;
export const MAX_MESSAGE_BYTES = 4096;
// Messages of a peer: 150 a second on average over two seconds, with bursts up to 300.
export const RATE_PER_SECOND = 150;
export const RATE_BURST = 300;
export const DEFAULT_WINDOW_MS = 10000;
export const DEFAULT_JOIN_LIMIT = 10;
// Codes avoid the characters that look alike on screen or when read out: 0/O and 1/I/L.
export const CODE_ALPHABET = '23456789ABCDEFGHJKMNPQRSTUVWXYZ';
export const CODE_LENGTH = 6;

const JOIN_WINDOW_MS = 60000;
// Creating rooms is cheap for a client and costs the relay memory, so it is capped too.
export const DEFAULT_CREATE_LIMIT = 30;
const MAX_ROOMS = 20000;
// A connection that never enters a room only holds a socket open.
const IDLE_MS = 120000;
// The relay pings every socket at this interval and ends one that did not answer the last
// ping, so a peer whose network vanished without a close is noticed and given its window.
const HEARTBEAT_MS = 5000;
// Frames larger than this are refused by the library itself before they are read; between
// this and the protocol's cap, the relay reads the frame and answers "too large" first.
const LIBRARY_MAX_PAYLOAD = 65536;

// A relay that is one of several gives every code its own first character (its shard), so a
// load balancer can send a join to the relay that made the room.
export function makeCode(shard = '') {
  let code = shard;
  for (let i = code.length; i < CODE_LENGTH; i++) code += CODE_ALPHABET[crypto.randomInt(CODE_ALPHABET.length)];
  return code;
}

function makeToken() {
  return crypto.randomBytes(16).toString('hex');
}

// A sliding count of events per key (an address) within a window of time.
class WindowCounter {
  constructor(limit, windowMs) {
    this.limit = limit;
    this.windowMs = windowMs;
    this.events = new Map();
  }
  // True when the event is allowed; it is counted either way, so hammering keeps it refused.
  take(key, now) {
    const times = (this.events.get(key) || []).filter((t) => now - t < this.windowMs);
    times.push(now);
    this.events.set(key, times);
    return times.length <= this.limit;
  }
  prune(now) {
    for (const [key, times] of this.events) {
      if (times.every((t) => now - t >= this.windowMs)) this.events.delete(key);
    }
  }
}

// The rate cap of one connection: a bucket of RATE_BURST tokens refilled at RATE_PER_SECOND.
class TokenBucket {
  constructor(rate, burst, now) {
    this.rate = rate;
    this.burst = burst;
    this.tokens = burst;
    this.last = now;
  }
  take(now) {
    this.tokens = Math.min(this.burst, this.tokens + ((now - this.last) / 1000) * this.rate);
    this.last = now;
    if (this.tokens < 1) return false;
    this.tokens -= 1;
    return true;
  }
}

function parseNumber(flag, text, min, max, integer) {
  const value = Number(text);
  if (text === undefined || text === '' || !Number.isFinite(value) || value < min || value > max ||
      (integer && !Number.isInteger(value))) {
    throw new Error(`${flag} needs ${integer ? 'a whole number' : 'a number'} from ${min} to ${max}` +
                    (text === undefined ? '' : `, not "${text}"`));
  }
  return value;
}

export const USAGE = `usage: relay [--port P] [--host H] [--delay MS] [--jitter MS] [--loss P]
             [--window MS] [--join-limit N] [--create-limit N] [--trust-forwarded]
             [--shard C]
  --port P           port to listen on (default ${DEFAULT_PORT}; 0 picks a free one)
  --host H           address to listen on (default 127.0.0.1; 0.0.0.0 for every interface)
  --delay MS         hold each data message this long before passing it on
  --jitter MS        vary that hold by up to this much either way, keeping the order
  --loss P           drop each data message with probability P (0 to 1)
  --window MS        how long a dropped player may take to come back (default ${DEFAULT_WINDOW_MS})
  --join-limit N     joins a minute allowed from one address (default ${DEFAULT_JOIN_LIMIT})
  --create-limit N   rooms a minute one address may create (default ${DEFAULT_CREATE_LIMIT})
  --trust-forwarded  take the player's address from X-Forwarded-For (behind a load balancer)
  --shard C          begin every room code with C, for one of several relays (see the README)
`;

// Reads the command line; throws an Error whose message names the bad flag.
export function parseArgs(argv) {
  const options = {};
  for (let i = 0; i < argv.length; i++) {
    const flag = argv[i];
    const value = () => {
      if (i + 1 >= argv.length) throw new Error(`${flag} needs a value`);
      return argv[++i];
    };
    switch (flag) {
      case '--port': options.port = parseNumber(flag, value(), 0, 65535, true); break;
      case '--host': options.host = value(); break;
      case '--delay': options.delay = parseNumber(flag, value(), 0, 10000, false); break;
      case '--jitter': options.jitter = parseNumber(flag, value(), 0, 10000, false); break;
      case '--loss': options.loss = parseNumber(flag, value(), 0, 1, false); break;
      case '--window': options.windowMs = parseNumber(flag, value(), 0, 3600000, true); break;
      case '--join-limit': options.joinLimit = parseNumber(flag, value(), 1, 100000, true); break;
      case '--create-limit': options.createLimit = parseNumber(flag, value(), 1, 100000, true); break;
      case '--trust-forwarded': options.trustForwarded = true; break;
      case '--shard': {
        const shard = value().toUpperCase();
        if (shard.length !== 1 || !CODE_ALPHABET.includes(shard)) {
          throw new Error(`--shard needs one character of ${CODE_ALPHABET}, not "${shard}"`);
        }
        options.shard = shard;
        break;
      }
      case '--help': case '-h': options.help = true; break;
      default: throw new Error(`unknown argument "${flag}"`);
    }
  }
  return options;
}

function logLine(fields) {
  const parts = [new Date().toISOString()];
  for (const [key, value] of Object.entries(fields)) {
    if (value === undefined || value === null) continue;
    parts.push(key === 'event' ? String(value) : `${key}=${JSON.stringify(value)}`);
  }
  return parts.join(' ');
}

// Starts a relay; resolves once it listens. options: port, host, delay, jitter, loss, windowMs,
// joinLimit, createLimit, shard, trustForwarded, log (a function taking one line; console.log by default),
// random (a function giving numbers in [0, 1), for the loss and jitter of tests).
export function startRelay(options = {}) {
  if (!ws) return Promise.reject(new Error('the ws package is missing (apt-get install node-ws)'));
  const WebSocketServer = ws.WebSocketServer || ws.Server;
  const delay = options.delay || 0;
  const jitter = options.jitter || 0;
  const loss = options.loss || 0;
  const windowMs = options.windowMs ?? DEFAULT_WINDOW_MS;
  const random = options.random || Math.random;
  const log = options.log || ((line) => console.log(line));
  const joins = new WindowCounter(options.joinLimit ?? DEFAULT_JOIN_LIMIT, JOIN_WINDOW_MS);
  const creates = new WindowCounter(options.createLimit ?? DEFAULT_CREATE_LIMIT, JOIN_WINDOW_MS);
  const rooms = new Map();
  // Each open socket's record, for the heartbeat.
  const connections = new Map();
  let nextId = 1;
  // Set while the relay shuts down, so the sockets it ends open no windows.
  let closing = false;

  const server = new WebSocketServer({
    port: options.port ?? DEFAULT_PORT,
    host: options.host || '127.0.0.1',
    maxPayload: LIBRARY_MAX_PAYLOAD,
    clientTracking: true,
    perMessageDeflate: false,
  });

  const event = (name, conn, extra = {}) =>
    log(logLine({ event: name, conn: conn?.id, addr: conn?.address, room: conn?.room?.code,
                  seat: conn?.seat, ...extra }));

  const sendTo = (conn, message) => {
    if (conn && conn.socket.readyState === ws.OPEN) conn.socket.send(JSON.stringify(message));
  };

  const other = (room, seat) => room.seats[1 - seat];

  const deleteRoomIfEmpty = (room) => {
    const empty = room.seats.every((s) => !s || s.state === 'gone');
    if (empty && rooms.get(room.code) === room) {
      rooms.delete(room.code);
      log(logLine({ event: 'room-deleted', room: room.code }));
    }
  };

  // A seat that will not come back: its window passed, or its player was dropped.
  const seatGone = (room, seatIndex, reason) => {
    const seat = room.seats[seatIndex];
    if (!seat || seat.state === 'gone') return;
    clearTimeout(seat.timer);
    seat.state = 'gone';
    seat.conn = null;
    const partner = other(room, seatIndex);
    if (partner && partner.state === 'open') {
      sendTo(partner.conn, { t: 'peer', state: 'gone', reason });
    }
    deleteRoomIfEmpty(room);
  };

  // Ends a connection that broke the protocol; its seat is given up at once, without a window.
  const dropPeer = (conn, reason, words) => {
    if (conn.dropped) return;
    conn.dropped = true;
    event('dropped', conn, { reason });
    sendTo(conn, { t: 'error', reason });
    if (conn.room) {
      const room = conn.room;
      conn.room = null;
      seatGone(room, conn.seat, words);
    }
    // A moment for the error to leave before the close; terminate if the close hangs.
    conn.socket.close(1008, reason);
    setTimeout(() => conn.socket.terminate(), 1000).unref();
  };

  const seatConn = (conn, room, seatIndex) => {
    const seat = room.seats[seatIndex];
    seat.conn = conn;
    seat.state = 'open';
    clearTimeout(seat.timer);
    conn.room = room;
    conn.seat = seatIndex;
    clearTimeout(conn.idleTimer);
    sendTo(conn, { t: 'room', code: room.code, seat: seatIndex, token: seat.token });
  };

  // Passes a data message on, after the simulated network's delay, jitter and loss. A queue per
  // receiving seat keeps the order however the jitter falls.
  const forward = (room, fromSeat, data) => {
    const seat = other(room, fromSeat);
    if (!seat || seat.state !== 'open') return;
    if (loss > 0 && random() < loss) return;
    const message = { t: 'data', data };
    if (delay === 0 && jitter === 0) {
      sendTo(seat.conn, message);
      return;
    }
    const now = Date.now();
    const hold = Math.max(0, delay + (random() * 2 - 1) * jitter);
    const at = Math.max(now + hold, seat.lastDeliveryAt || 0);
    seat.lastDeliveryAt = at;
    seat.queue = seat.queue || [];
    seat.queue.push({ at, message, target: seat.conn });
    pump(seat);
  };

  // Delivers a seat's held messages whose time has come, in the order they were sent. One
  // timer per seat: timers of different lengths are not bound to fire in the order they fall.
  const pump = (seat) => {
    if (seat.pumpTimer || seat.queue.length === 0) return;
    seat.pumpTimer = setTimeout(() => {
      seat.pumpTimer = null;
      const now = Date.now();
      while (seat.queue.length > 0 && seat.queue[0].at <= now) {
        const { message, target } = seat.queue.shift();
        if (seat.conn === target && seat.state === 'open') sendTo(target, message);
      }
      pump(seat);
    }, Math.max(0, seat.queue[0].at - Date.now()));
  };

  const handleMessage = (conn, message) => {
    const t = message.t;
    if (t === 'ping') {
      if (!('id' in message)) return dropPeer(conn, 'malformed', 'the other player sent a bad message');
      return sendTo(conn, { t: 'pong', id: message.id });
    }
    if (t === 'send') {
      if (!conn.room || !('data' in message)) {
        return dropPeer(conn, 'malformed', 'the other player sent a bad message');
      }
      return forward(conn.room, conn.seat, message.data);
    }
    if (t === 'create' || t === 'join' || t === 'rejoin') {
      // One connection holds one seat; asking for another is a client fault.
      if (conn.room) return dropPeer(conn, 'malformed', 'the other player sent a bad message');
      const now = Date.now();
      if (t === 'create') {
        if (!creates.take(conn.address, now) || rooms.size >= MAX_ROOMS) {
          event('create-refused', conn);
          return sendTo(conn, { t: 'error', reason: 'rate limited' });
        }
        let code = makeCode(options.shard);
        while (rooms.has(code)) code = makeCode(options.shard);
        const room = { code, seats: [{ token: makeToken(), state: 'open' }, null] };
        rooms.set(code, room);
        seatConn(conn, room, 0);
        return event('created', conn);
      }
      if (typeof message.code !== 'string' || message.code.length > 32 ||
          (t === 'rejoin' && typeof message.token !== 'string')) {
        return dropPeer(conn, 'malformed', 'the other player sent a bad message');
      }
      // Every join counts against the address, right or wrong, so codes cannot be tried by the
      // thousand. A rejoin counts only when its token is wrong: a player whose network keeps
      // failing must not lose the seat to the limit.
      const code = message.code.trim().toUpperCase();
      const room = rooms.get(code);
      const rightToken = t === 'rejoin' && room &&
        room.seats.some((s) => s && s.state !== 'gone' && s.token === message.token);
      if (!rightToken && !joins.take(conn.address, now)) {
        event(`${t}-refused`, conn, { reason: 'rate limited' });
        return sendTo(conn, { t: 'error', reason: 'rate limited' });
      }
      if (t === 'join') {
        if (!room) {
          event('join-refused', conn, { reason: 'room not found' });
          return sendTo(conn, { t: 'error', reason: 'room not found' });
        }
        if (room.seats[1] || room.seats[0].state === 'gone') {
          event('join-refused', conn, { reason: 'room full', code });
          return sendTo(conn, { t: 'error', reason: 'room full' });
        }
        room.seats[1] = { token: makeToken(), state: 'open' };
        seatConn(conn, room, 1);
        event('joined', conn);
        sendTo(conn, { t: 'peer', state: 'joined' });
        const host = room.seats[0];
        if (host.state === 'open') sendTo(host.conn, { t: 'peer', state: 'joined' });
        else sendTo(conn, { t: 'peer', state: 'away' });
        return;
      }
      // A rejoin: the token of a seat that is away, or one whose old socket the relay has not
      // yet seen fail (the client noticed first); that socket is replaced.
      const seatIndex = room ? room.seats.findIndex((s) => s && s.token === message.token) : -1;
      const seat = seatIndex >= 0 ? room.seats[seatIndex] : null;
      if (!seat || seat.state === 'gone') {
        event('rejoin-refused', conn, { reason: 'room not found' });
        return sendTo(conn, { t: 'error', reason: 'room not found' });
      }
      const old = seat.conn;
      if (old && old !== conn) {
        old.room = null;
        old.socket.close(4000, 'replaced by a new connection');
      }
      seatConn(conn, room, seatIndex);
      event('rejoined', conn);
      const partner = other(room, seatIndex);
      if (partner && partner.state === 'open') {
        sendTo(partner.conn, { t: 'peer', state: 'back' });
        sendTo(conn, { t: 'peer', state: 'joined' });
      } else if (partner && partner.state === 'away') {
        sendTo(conn, { t: 'peer', state: 'away' });
      } else if (partner && partner.state === 'gone') {
        sendTo(conn, { t: 'peer', state: 'gone', reason: 'the other player left' });
      }
      return;
    }
    return dropPeer(conn, 'malformed', 'the other player sent a bad message');
  };

  server.on('connection', (socket, request) => {
    let address = request.socket.remoteAddress || 'unknown';
    if (options.trustForwarded) {
      const forwarded = String(request.headers['x-forwarded-for'] || '').split(',').pop().trim();
      if (forwarded) address = forwarded;
    }
    const conn = { id: nextId++, socket, address, room: null, seat: null, alive: true,
                   bucket: new TokenBucket(RATE_PER_SECOND, RATE_BURST, Date.now()) };
    conn.idleTimer = setTimeout(() => {
      if (!conn.room) {
        event('idle', conn);
        socket.close(1000, 'no room');
      }
    }, IDLE_MS);
    connections.set(socket, conn);
    event('connected', conn);

    socket.on('pong', () => { conn.alive = true; });
    socket.on('message', (raw, isBinary) => {
      if (conn.dropped) return;
      if (!conn.bucket.take(Date.now())) {
        return dropPeer(conn, 'flooding', 'the other player was dropped for flooding the relay');
      }
      if (isBinary) return dropPeer(conn, 'malformed', 'the other player sent a bad message');
      const length = Array.isArray(raw) ? raw.reduce((n, b) => n + b.length, 0) : raw.length;
      if (length > MAX_MESSAGE_BYTES) {
        return dropPeer(conn, 'too large', 'the other player sent a message that was too large');
      }
      let message;
      try {
        message = JSON.parse(Buffer.isBuffer(raw) ? raw.toString('utf8') : Buffer.concat(raw).toString('utf8'));
      } catch {
        return dropPeer(conn, 'malformed', 'the other player sent a bad message');
      }
      if (message === null || typeof message !== 'object' || Array.isArray(message) ||
          typeof message.t !== 'string') {
        return dropPeer(conn, 'malformed', 'the other player sent a bad message');
      }
      handleMessage(conn, message);
    });
    // The library refuses frames over its own limit and broken framing before any message;
    // those are the same faults as above and end the same way.
    socket.on('error', (error) => {
      const tooLarge = error && error.code === 'WS_ERR_UNSUPPORTED_MESSAGE_LENGTH';
      dropPeer(conn, tooLarge ? 'too large' : 'malformed',
               tooLarge ? 'the other player sent a message that was too large'
                        : 'the other player sent a bad message');
    });
    socket.on('close', (code) => {
      connections.delete(socket);
      clearTimeout(conn.idleTimer);
      event('closed', conn, { code });
      const room = conn.room;
      if (!room) return;
      conn.room = null;
      const seat = room.seats[conn.seat];
      if (seat.conn !== conn || seat.state !== 'open') return;
      // The player may come back with its token within the window; until then the other
      // player is told it is away, and its data is not kept.
      seat.state = 'away';
      seat.conn = null;
      const seatIndex = conn.seat;
      const partner = other(room, seatIndex);
      if (partner && partner.state === 'open') sendTo(partner.conn, { t: 'peer', state: 'away' });
      if (closing) return;
      seat.timer = setTimeout(() => {
        log(logLine({ event: 'window-passed', room: room.code, seat: seatIndex }));
        seatGone(room, seatIndex, 'the other player did not come back');
      }, windowMs);
      // The listening server keeps the process alive; a window alone need not.
      seat.timer.unref();
    });
  });

  const heartbeat = setInterval(() => {
    for (const socket of server.clients) {
      const conn = connections.get(socket);
      if (conn && !conn.alive) {
        socket.terminate();
        continue;
      }
      if (conn) conn.alive = false;
      try { socket.ping(); } catch { /* the close handler deals with a socket that failed */ }
    }
    const now = Date.now();
    joins.prune(now);
    creates.prune(now);
  }, HEARTBEAT_MS);
  heartbeat.unref();

  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.once('listening', () => {
      server.off('error', reject);
      server.on('error', (error) => log(logLine({ event: 'server-error', reason: String(error.message) })));
      const address = server.address();
      resolve({
        port: address.port,
        rooms,
        close: () => new Promise((done) => {
          closing = true;
          clearInterval(heartbeat);
          for (const room of rooms.values()) {
            for (const seat of room.seats) {
              if (seat) clearTimeout(seat.timer);
              if (seat) clearTimeout(seat.pumpTimer);
            }
          }
          for (const socket of server.clients) socket.terminate();
          server.close(() => done());
        }),
      });
    });
  });
}

async function main() {
  let options;
  try {
    options = parseArgs(process.argv.slice(2));
  } catch (error) {
    process.stderr.write(`relay: ${error.message}\n${USAGE}`);
    process.exit(2);
  }
  if (options.help) {
    process.stdout.write(USAGE);
    return;
  }
  if (!ws) {
    process.stderr.write('relay: the WebSocket package "ws" is missing: install Debian\'s node-ws ' +
                         '(apt-get install node-ws, as tools/setup.sh does) or run npm install ws\n');
    process.exit(1);
  }
  let relay;
  try {
    relay = await startRelay(options);
  } catch (error) {
    process.stderr.write(`relay: cannot listen on port ${options.port ?? DEFAULT_PORT}: ${error.message}\n`);
    process.exit(1);
  }
  console.log(logLine({ event: 'listening', port: relay.port, host: options.host || '127.0.0.1' }));
  const stop = () => relay.close().then(() => process.exit(0));
  process.on('SIGINT', stop);
  process.on('SIGTERM', stop);
}

// Run as a program (also through a link to this file, as the build and the install place it).
const invokedAs = (() => {
  try {
    return process.argv[1] ? fs.realpathSync(process.argv[1]) : '';
  } catch {
    return '';
  }
})();
if (invokedAs === fileURLToPath(import.meta.url)) main();
