// A relay that answers a create with every kind of message a broken or hostile relay could
// send, then a proper room, the peer's arrival and one data message. The game's link must
// ignore the junk, keep running and deliver only the real data.
//
//   node tests/tools/junk_relay.mjs --port 0      prints "listening port=N"

import { ws } from '../../tools/relay.mjs';

const WebSocketServer = ws.WebSocketServer || ws.Server;
const portIndex = process.argv.indexOf('--port');
const server = new WebSocketServer({ host: '127.0.0.1', port: Number(process.argv[portIndex + 1] || 0) });
const junk = [
  'not json at all', '', '[]', '42', 'null', '{"t":5}', '{"no":"type"}', '{"t":"room"}',
  '{"t":"room","code":"ABCDEF","seat":7,"token":"x"}', '{"t":"room","code":5,"seat":0,"token":"x"}',
  '{"t":"peer"}', '{"t":"peer","state":42}', '{"t":"data"}', '{"t":"data","data":{"an":"object"}}',
  '{"t":"data","data":12}', '{"t":"pong","id":"x"}', '{"t":"pong","id":-1}', '{"t":"whatever"}',
  '{"t":"room","code":"' + 'A'.repeat(10000) + '"', '{"t":"data","data":"\\ud800"}',
  '{"deep":' + '['.repeat(5000) + ']'.repeat(5000) + '}',
];
server.on('connection', (socket) => {
  socket.on('message', (raw) => {
    const message = JSON.parse(raw.toString());
    if (message.t !== 'create') return;
    for (const text of junk) socket.send(text);
    socket.send(JSON.stringify({ t: 'room', code: 'K7QX2M', seat: 0, token: 'f'.repeat(32) }));
    for (const text of junk) socket.send(text);
    socket.send(JSON.stringify({ t: 'peer', state: 'joined' }));
    for (const text of junk) socket.send(text);
    socket.send(JSON.stringify({ t: 'data', data: 'real' }));
  });
});
server.on('listening', () => console.log(`listening port=${server.address().port}`));
