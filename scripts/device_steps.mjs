// Runs one fixed series of client steps on every simulated reader type (1 to 6) of an rfdock-sim
// build and writes what came of them: the client's replies (replies.json) and the device trace
// without its clock (trace.jsonl). Two builds that give the same two files sent the same frames and
// answered the same; a change meant to keep behaviour is compared that way:
//
//   node scripts/device_steps.mjs --sim before/bin/rfdock-sim --out /tmp/before
//   node scripts/device_steps.mjs --sim build/bin/rfdock-sim  --out /tmp/after
//   diff -r /tmp/before /tmp/after
//
// Needs the `ws` package of tests/js (npm install there, as `make test` does). Steps whose answers
// hold fresh random bytes (GET CHALLENGE) are left out, so that two runs of one build agree.

import { createRequire } from 'node:module';
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import net from 'node:net';

const require = createRequire(new URL('../tests/js/package.json', import.meta.url));
const WebSocket = require('ws');

const args = Object.fromEntries(
  process.argv.slice(2).reduce((pairs, arg, i, all) => (arg.startsWith('--') ? [...pairs, [arg.slice(2), all[i + 1]]] : pairs), []),
);
if (!args.sim || !args.out) {
  console.error('usage: node scripts/device_steps.mjs --sim PATH/rfdock-sim --out DIR');
  process.exit(2);
}

// Three cards on every reader: several cards in one field take the anticollision paths too.
const MIFARE_UIDS = ['04A1B2C3D4E580', '2B7E1516', '3C4D5E6F', '01020304', '5A6B7C8D', '6E7F8091'];
const NTAG_UID = (type) => `04112233445${type}80`;
const CPU_UID = (type) => `04${type}C3C6F6F6FA2`;

function scenario() {
  const readers = [];
  for (let type = 1; type <= 6; ++type) {
    readers.push({
      type,
      cards: [
        { kind: MIFARE_UIDS[type - 1].length === 14 ? 'mifare1k-7' : 'mifare1k', uid: MIFARE_UIDS[type - 1] },
        { kind: 'ntag213', uid: NTAG_UID(type) },
        { kind: 'cpu', uid: CPU_UID(type) },
      ],
    });
  }
  return { readers };
}

// The steps on the slot of reader `type`: reader commands, Mifare, page tag, CPU card, protocols.
function steps(type) {
  const mifare = MIFARE_UIDS[type - 1];
  const sector = (s, extra = {}) => ({ reSelect: true, sector: s, pwd: 'FFFFFFFFFFFF', pos: 0, num: 0, keyB: false, fill: false, ...extra });
  return [
    [100, { devType: type }],
    [101, {}],
    [105, { open: true }],
    [108, {}],
    [109, {}],
    [110, { rfType: 1, forceSwitch: false }],
    [111, { ms: 50 }],
    [107, { Y: 1, G: 0 }],
    [112, {}],
    [113, { enable: true, limit: 0 }],
    [116, {}],
    [205, {}],
    [203, {}],
    [204, {}],
    [206, {}],
    [201, { uid: mifare }],
    [207, sector(1)],
    [208, { ...sector(1), data: '00112233445566778899AABBCCDDEEFF', num: 1 }],
    [207, sector(1)],
    [207, sector(2, { keyB: true })],
    [202, {}],
    [201, { uid: mifare }],
    [207, sector(0)],
    [1100, { uid: NTAG_UID(type) }],
    [1102, {}],
    [1103, {}],
    [1106, { reSelect: true, page: 0, num: 8 }],
    [1107, { reSelect: true, page: 4, num: 1, data: '01020304' }],
    [1106, { reSelect: true, page: 4, num: 4 }],
    [1108, { reSelect: true, page: 4, num: 2 }],
    [1109, { pwd: 'FFFFFFFF' }],
    [1110, {}],
    [1111, {}],
    [1112, {}],
    [1113, { page: 41 }],
    [1101, {}],
    [1104, {}],
    [300, { uid: CPU_UID(type) }],
    [302, {}],
    [303, {}],
    [306, {}],
    [307, {}],
    [308, {}],
    [310, { apdu: '00A40000023F00' }],
    [801, { cpuId: 0, fid: 0x3f00, aid: '' }],
    [808, { cpuId: 0, sfid: 3, pos: 0, size: 4 }],
    [301, {}],
    [304, {}],
    [303, {}],
    [301, {}],
    [110, { rfType: 2, forceSwitch: false }],
    [110, { rfType: 2, forceSwitch: true }],
    [109, {}],
    [110, { rfType: 4, forceSwitch: true }],
    [502, { getState: false, blockAddr: 0 }],
    [110, { rfType: 1, forceSwitch: true }],
    [205, {}],
    [106, {}],
  ];
}

function freePort() {
  return new Promise((resolve) => {
    const server = net.createServer();
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

async function waitForPing(port) {
  for (let i = 0; i < 100; ++i) {
    try {
      if ((await fetch(`http://127.0.0.1:${port}/ping`)).ok) return;
    } catch {}
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error('the simulator did not answer /ping');
}

function session(port) {
  const socket = new WebSocket(`ws://127.0.0.1:${port}/`);
  const waiting = new Map();
  let acks = 0;
  socket.on('message', (data) => {
    const reply = JSON.parse(String(data));
    const done = waiting.get(reply.ack);
    if (done) {
      waiting.delete(reply.ack);
      done(reply);
    }
  });
  const call = (code, fields) =>
    new Promise((resolve) => {
      const ack = `s${++acks}`;
      waiting.set(ack, resolve);
      socket.send(JSON.stringify({ ...fields, ack, code }));
      setTimeout(() => waiting.has(ack) && (waiting.delete(ack), resolve({ timeout: true })), 30000);
    });
  return new Promise((resolve, reject) => {
    socket.on('open', () => resolve({ call, close: () => socket.close() }));
    socket.on('error', reject);
  });
}

const home = mkdtempSync(join(tmpdir(), 'device-steps-'));
const trace = join(home, 'trace.jsonl');
const scenarioFile = join(home, 'scenario.json');
writeFileSync(scenarioFile, JSON.stringify(scenario()));
const port = await freePort();
const sim = spawn(args.sim, ['-p', String(port)], {
  env: { ...process.env, RFDOCK_HOME: home, HOME: home, RFDOCK_SIM_SCENARIO: scenarioFile, RFDOCK_TRACE: trace },
  stdio: 'ignore',
});
try {
  await waitForPing(port);
  const conf = readFileSync(join(home, '.tesmar/rfdock-sim/etc/rfdock-sim.conf'), 'utf8');
  const pass = /\npass = (.*)\n/.exec(conf)[1];
  const client = await session(port);
  const login = await client.call(0, { user: 'public', pass });
  if (login.err !== 0) throw new Error(`login refused: ${JSON.stringify(login)}`);
  const replies = {};
  for (let type = 1; type <= 6; ++type) {
    replies[type] = [];
    for (const [code, fields] of steps(type)) {
      const reply = await client.call(code, { ...fields, rfIdx: type - 1 });
      delete reply.ack;
      replies[type].push({ code, reply });
    }
  }
  client.close();
  sim.kill('SIGTERM');
  await new Promise((r) => sim.once('exit', r));
  mkdirSync(args.out, { recursive: true });
  writeFileSync(join(args.out, 'replies.json'), JSON.stringify(replies, null, 1) + '\n');
  // The clock differs from run to run; everything else is the exchange.
  const lines = readFileSync(trace, 'utf8')
    .split('\n')
    .filter(Boolean)
    .map((line) => {
      const { time, ...rest } = JSON.parse(line);
      // The simulator's serial ports live in a fresh folder each run.
      if (rest.dev) rest.dev = rest.dev.replace(/rfdock-sim-[^/]+/, 'rfdock-sim-X');
      return JSON.stringify(rest);
    });
  writeFileSync(join(args.out, 'trace.jsonl'), lines.join('\n') + '\n');
  console.log(`${lines.length} device operations, replies of ${Object.values(replies).flat().length} steps in ${args.out}`);
} finally {
  if (sim.exitCode === null) sim.kill('SIGKILL');
  rmSync(home, { recursive: true, force: true });
}
