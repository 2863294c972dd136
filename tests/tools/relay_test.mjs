// The relay of online matches, driven by real WebSocket clients on the loopback: rooms and
// their codes, the errors of joins, the caps on size and rate, peers dropped for misbehaving,
// the window a dropped player has to come back, and the simulated network's delay and loss.
//
//   node --test tests/tools/relay_test.mjs

import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import path from 'node:path';
import test from 'node:test';
import { fileURLToPath } from 'node:url';

import { CODE_ALPHABET, CODE_LENGTH, parseArgs, startRelay, ws } from '../../tools/relay.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const relayScript = path.join(here, '..', '..', 'tools', 'relay.mjs');

// A client that keeps every message it was sent, so a test can wait for the next one.
class Client {
  constructor(port) {
    this.socket = new ws(`ws://127.0.0.1:${port}`);
    this.inbox = [];
    this.waiters = [];
    this.closed = new Promise((resolve) => this.socket.on('close', (code) => resolve(code)));
    this.socket.on('message', (raw) => {
      this.inbox.push(JSON.parse(raw.toString()));
      this.wake();
    });
    this.socket.on('error', () => {});
  }
  open() {
    return new Promise((resolve, reject) => {
      if (this.socket.readyState === ws.OPEN) return resolve(this);
      this.socket.once('open', () => resolve(this));
      this.socket.once('error', reject);
    });
  }
  wake() {
    for (const w of this.waiters.splice(0)) w();
  }
  send(message) {
    this.socket.send(typeof message === 'string' ? message : JSON.stringify(message));
  }
  // The next message, or a failure naming what was awaited after a second.
  async next(what = 'a message', ms = 2000) {
    const deadline = Date.now() + ms;
    while (this.inbox.length === 0) {
      const left = deadline - Date.now();
      if (left <= 0) throw new Error(`no ${what} within ${ms} ms`);
      await new Promise((resolve) => {
        const timer = setTimeout(resolve, left);
        this.waiters.push(() => { clearTimeout(timer); resolve(); });
      });
    }
    return this.inbox.shift();
  }
  // Nothing arrives within ms.
  async quiet(ms = 150) {
    await new Promise((resolve) => setTimeout(resolve, ms));
    assert.deepEqual(this.inbox, []);
  }
  close() {
    this.socket.close();
    return this.closed;
  }
}

async function withRelay(options, body) {
  const lines = [];
  const relay = await startRelay({ port: 0, log: (line) => lines.push(line), ...options });
  const clients = [];
  const connect = async () => {
    const c = new Client(relay.port);
    clients.push(c);
    return c.open();
  };
  try {
    await body({ relay, connect, lines });
  } finally {
    for (const c of clients) c.socket.terminate();
    await relay.close();
  }
}

// A room with both seats taken, both told the other joined.
async function pair(connect) {
  const host = await connect();
  host.send({ t: 'create' });
  const room = await host.next('room');
  const guest = await connect();
  guest.send({ t: 'join', code: room.code.toLowerCase() });
  const joined = await guest.next('room');
  assert.deepEqual(await guest.next(), { t: 'peer', state: 'joined' });
  assert.deepEqual(await host.next(), { t: 'peer', state: 'joined' });
  return { host, guest, code: room.code, hostToken: room.token, guestToken: joined.token };
}

test('rooms: codes are short, unambiguous and unique; seats and tokens are handed out', async () => {
  await withRelay({}, async ({ connect }) => {
    const codes = new Set();
    for (let i = 0; i < 20; i++) {
      const c = await connect();
      c.send({ t: 'create' });
      const room = await c.next('room');
      assert.equal(room.t, 'room');
      assert.equal(room.seat, 0);
      assert.match(room.token, /^[0-9a-f]{32}$/);
      assert.equal(room.code.length, CODE_LENGTH);
      for (const ch of room.code) assert.ok(CODE_ALPHABET.includes(ch), `look-alike ${ch}`);
      codes.add(room.code);
    }
    assert.equal(codes.size, 20);
    for (const ch of '0O1IL') assert.ok(!CODE_ALPHABET.includes(ch));

    const { host, guest, hostToken, guestToken } = await pair(connect);
    assert.notEqual(hostToken, guestToken);
    // One of several relays marks its codes with its shard.
    await withRelay({ shard: 'K' }, async ({ connect: connectSharded }) => {
      const c = await connectSharded();
      c.send({ t: 'create' });
      assert.match((await c.next('room')).code, /^K[^K]?/);
    });
    // Data passes both ways, any JSON value intact; pings are answered.
    host.send({ t: 'send', data: { frame: 3, keys: [1, 0] } });
    assert.deepEqual(await guest.next('data'), { t: 'data', data: { frame: 3, keys: [1, 0] } });
    guest.send({ t: 'send', data: 'text' });
    assert.deepEqual(await host.next('data'), { t: 'data', data: 'text' });
    guest.send({ t: 'ping', id: 77 });
    assert.deepEqual(await guest.next('pong'), { t: 'pong', id: 77 });
  });
});

test('joins: unknown code, a full room and too many attempts are refused and the socket stays', async () => {
  await withRelay({ joinLimit: 4 }, async ({ connect }) => {
    const { code, guest, guestToken } = await pair(connect);
    const third = await connect();
    third.send({ t: 'join', code: 'ZZZZZZ' });
    assert.deepEqual(await third.next(), { t: 'error', reason: 'room not found' });
    third.send({ t: 'join', code });
    assert.deepEqual(await third.next(), { t: 'error', reason: 'room full' });
    third.send({ t: 'rejoin', code, token: '0'.repeat(32) });
    assert.deepEqual(await third.next(), { t: 'error', reason: 'room not found' });
    // With the guest's own join, that was the fourth attempt from this address this minute.
    third.send({ t: 'join', code });
    assert.deepEqual(await third.next(), { t: 'error', reason: 'rate limited' });
    // A new socket from the same address is limited too.
    const fourth = await connect();
    fourth.send({ t: 'join', code: 'ZZZZZZ' });
    assert.deepEqual(await fourth.next(), { t: 'error', reason: 'rate limited' });
    third.send({ t: 'ping', id: 1 });
    assert.deepEqual(await third.next(), { t: 'pong', id: 1 });
    // A player coming back with the right token is never held back by the limit.
    await guest.close();
    const back = await connect();
    back.send({ t: 'rejoin', code, token: guestToken });
    assert.equal((await back.next('room')).seat, 1);
  });
});

test('a misbehaving peer is dropped with a log line and its partner is told it is gone', async () => {
  const cases = [
    ['not JSON', (c) => c.send('{"t":'), 'malformed'],
    ['not an object', (c) => c.send('[1,2]'), 'malformed'],
    ['no type', (c) => c.send({ data: 1 }), 'malformed'],
    ['unknown type', (c) => c.send({ t: 'teleport' }), 'malformed'],
    ['send without data', (c) => c.send({ t: 'send' }), 'malformed'],
    ['a second create', (c) => c.send({ t: 'create' }), 'malformed'],
    ['a binary frame', (c) => c.socket.send(Buffer.from([1, 2, 3])), 'malformed'],
    ['over 4096 bytes', (c) => c.send({ t: 'send', data: 'x'.repeat(4100) }), 'too large'],
    ['over the library limit', (c) => c.send('x'.repeat(70000)), 'too large'],
    ['flooding', (c) => { for (let i = 0; i < 400; i++) c.send({ t: 'ping', id: i }); }, 'flooding'],
  ];
  for (const [name, misbehave, reason] of cases) {
    await withRelay({}, async ({ connect, lines, relay }) => {
      const { host, guest, code, guestToken } = await pair(connect);
      misbehave(guest);
      let m = await guest.next(`error for ${name}`).catch(() => null);
      while (m && m.t === 'pong') m = await guest.next(`error for ${name}`).catch(() => null);
      // The library's own limit closes the socket without a message of the relay's.
      if (name !== 'over the library limit') assert.deepEqual(m, { t: 'error', reason }, name);
      await guest.closed;
      const told = await host.next(`peer gone for ${name}`);
      assert.equal(told.t, 'peer', name);
      assert.equal(told.state, 'gone', name);
      assert.ok(told.reason.length > 0, name);
      assert.ok(lines.some((l) => l.includes('dropped') && l.includes(`"${reason}"`)), name);
      // No rejoin for a dropped peer.
      const back = await connect();
      back.send({ t: 'rejoin', code, token: guestToken });
      assert.deepEqual(await back.next(), { t: 'error', reason: 'room not found' }, name);
      // The host alone is still served; when it leaves, the room goes.
      host.send({ t: 'ping', id: 5 });
      assert.deepEqual(await host.next(), { t: 'pong', id: 5 }, name);
      assert.ok(relay.rooms.has(code));
    });
  }
});

test('the rate cap allows its burst and its steady rate', async () => {
  await withRelay({}, async ({ connect }) => {
    const { host, guest } = await pair(connect);
    for (let i = 0; i < 290; i++) host.send({ t: 'send', data: i });
    for (let i = 0; i < 290; i++) assert.deepEqual(await guest.next('data'), { t: 'data', data: i });
    // After the burst, about 150 a second keeps the connection.
    for (let s = 0; s < 6; s++) {
      await new Promise((resolve) => setTimeout(resolve, 200));
      for (let i = 0; i < 25; i++) host.send({ t: 'ping', id: i });
    }
    for (let i = 0; i < 150; i++) assert.equal((await host.next('pong')).t, 'pong');
  });
});

test('reconnect window: away, back with the token, then gone when the window passes', async () => {
  await withRelay({ windowMs: 300 }, async ({ connect, relay, lines }) => {
    const { host, guest, code, guestToken } = await pair(connect);
    await guest.close();
    assert.deepEqual(await host.next(), { t: 'peer', state: 'away' });
    // Data for an away player is dropped, not kept.
    host.send({ t: 'send', data: 'lost' });
    const back = await connect();
    back.send({ t: 'rejoin', code, token: guestToken });
    assert.deepEqual(await back.next(), { t: 'room', code, seat: 1, token: guestToken });
    assert.deepEqual(await back.next(), { t: 'peer', state: 'joined' });
    assert.deepEqual(await host.next(), { t: 'peer', state: 'back' });
    host.send({ t: 'send', data: 'kept' });
    assert.deepEqual(await back.next(), { t: 'data', data: 'kept' });
    // The window started at the drop has been cancelled by the rejoin.
    await host.quiet(450);

    await back.close();
    assert.deepEqual(await host.next(), { t: 'peer', state: 'away' });
    const gone = await host.next('gone', 1500);
    assert.equal(gone.state, 'gone');
    assert.match(gone.reason, /did not come back/);
    const late = await connect();
    late.send({ t: 'rejoin', code, token: guestToken });
    assert.deepEqual(await late.next(), { t: 'error', reason: 'room not found' });
    // The room goes once both seats are gone.
    await host.close();
    await new Promise((resolve) => setTimeout(resolve, 450));
    assert.ok(!relay.rooms.has(code));
    assert.ok(lines.some((l) => l.includes('room-deleted')));
  });
});

test('a rejoin replaces a socket the relay still thought open', async () => {
  await withRelay({}, async ({ connect }) => {
    const { host, guest, code, hostToken } = await pair(connect);
    const again = await connect();
    again.send({ t: 'rejoin', code, token: hostToken });
    assert.equal((await again.next()).t, 'room');
    assert.equal(await host.closed, 4000);
    assert.deepEqual(await guest.next(), { t: 'peer', state: 'back' });
    guest.send({ t: 'send', data: 1 });
    assert.deepEqual((await again.next()).t, 'peer');
    assert.deepEqual(await again.next(), { t: 'data', data: 1 });
  });
});

test('simulated network: delay holds data, jitter keeps order, loss drops a share', async () => {
  let seed = 1;
  const random = () => ((seed = (seed * 16807) % 2147483647) / 2147483647);
  await withRelay({ delay: 300, jitter: 60, random }, async ({ connect }) => {
    const { host, guest } = await pair(connect);
    const sent = Date.now();
    for (let i = 0; i < 30; i++) host.send({ t: 'send', data: i });
    const first = await guest.next('data');
    assert.ok(Date.now() - sent >= 238, 'data came before the least delay');
    const got = [first.data];
    for (let i = 1; i < 30; i++) got.push((await guest.next('data')).data);
    assert.deepEqual(got, [...Array(30).keys()]);
    // Pings measure the relay itself and are not held.
    const pinged = Date.now();
    host.send({ t: 'ping', id: 9 });
    assert.deepEqual(await host.next(), { t: 'pong', id: 9 });
    assert.ok(Date.now() - pinged < 200, 'a ping was held like data');
  });
  await withRelay({ loss: 0.5, random }, async ({ connect }) => {
    const { host, guest } = await pair(connect);
    for (let i = 0; i < 200; i++) host.send({ t: 'send', data: i });
    host.send({ t: 'ping', id: 0 });
    await host.next('pong');
    await new Promise((resolve) => setTimeout(resolve, 100));
    const n = guest.inbox.length;
    assert.ok(n > 60 && n < 140, `${n} of 200 arrived at a loss of one half`);
    const order = guest.inbox.map((m) => m.data);
    assert.deepEqual(order, [...order].sort((a, b) => a - b));
  });
});

test('the command line: bad flags exit 2 naming the flag; a good one listens and logs', async () => {
  for (const [argv, words] of [
    [['--port', 'x'], '--port'], [['--loss', '2'], '--loss'], [['--delay'], '--delay needs a value'],
    [['--what'], 'unknown argument "--what"'], [['--shard', 'O'], '--shard needs one character'],
  ]) {
    assert.throws(() => parseArgs(argv), (e) => e.message.includes(words), argv.join(' '));
    const child = spawn(process.execPath, [relayScript, ...argv]);
    let err = '';
    child.stderr.on('data', (d) => { err += d; });
    const code = await new Promise((resolve) => child.on('close', resolve));
    assert.equal(code, 2);
    assert.ok(err.includes(words), err);
  }
  const child = spawn(process.execPath, [relayScript, '--port', '0', '--window', '100']);
  let out = '';
  const port = await new Promise((resolve, reject) => {
    child.stdout.on('data', (d) => {
      out += d;
      const m = out.match(/listening port=(\d+)/);
      if (m) resolve(Number(m[1]));
    });
    child.on('close', () => reject(new Error(`relay ended: ${out}`)));
  });
  const c = await new Client(port).open();
  c.send({ t: 'create' });
  assert.equal((await c.next()).t, 'room');
  await c.close();
  await new Promise((resolve) => setTimeout(resolve, 300));
  child.kill('SIGTERM');
  await new Promise((resolve) => child.on('close', resolve));
  for (const event of ['connected', 'created', 'closed', 'window-passed', 'room-deleted']) {
    assert.ok(out.includes(` ${event} `) || out.includes(` ${event}\n`), `${event} in ${out}`);
  }
});
