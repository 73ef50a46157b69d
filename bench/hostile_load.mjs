// How well rfdock-sim keeps serving a legitimate client while hostile local clients attack it, and
// what the attack costs the service.
//
//   node bench/hostile_load.mjs [--bin DIR] [--seconds N] [--scenario slots|memory|guess|all]
//   bench/hostile_load.sh ...        (the same, with the descriptor limit raised first)
//
// Each scenario starts a fresh service (rfdock-sim from DIR, default build/bin, with HOME in a
// temporary folder) so that its figures stand alone:
//
//   slots   420 anonymous WebSockets held open (never logged in) and 300 HTTP requests whose header
//           never ends, each reopened as soon as the service closes it. Twice a second a legitimate
//           client does a GET /ping on a fresh connection (2 s allowed) and a login on a fresh
//           WebSocket (3 s allowed). Default 40 s.
//   memory  390 raw connections that upgrade to WebSocket, then send ten 1000-KiB text messages
//           each and never read; reopened when closed. A GET /ping every 100 ms. Default 20 s.
//   guess   50 connections sending wrong logins as fast as the answers come, each guess on a
//           fresh WebSocket. Reports the refused logins answered per second and how many right
//           logins sent now and then got in during the storm, then how long a right
//           login takes to succeed once the storm stops. Default 10 s.
//
// For every scenario: the service's peak resident memory (VmHWM and VmRSS sampled every 500 ms),
// its peak descriptor and thread counts, and the bytes its log grew by.
//
// The hostile clients run in a child process (this file again, with --attacker), so that their
// work does not delay the legitimate client's timers and each process stays under a default
// descriptor limit of 1024; hostile_load.sh raises it anyway. Needs tests/js/node_modules (make
// test installs it). Always exits 0: it measures, it does not judge.

import { createRequire } from 'node:module';
import { fork } from 'node:child_process';
import { existsSync, readFileSync, rmSync, readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { randomBytes } from 'node:crypto';
import { monitorEventLoopDelay } from 'node:perf_hooks';
import http from 'node:http';
import net from 'node:net';

const require = createRequire(new URL('../tests/js/package.json', import.meta.url));
const WebSocket = require('ws');

const PROGRAM = 'rfdock-sim';
const SAMPLE_MS = 500;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const loggedIn = (reply) => reply.err === 0 || reply.result === 0;

// Errors a process of this script hits for want of descriptors or ports: they weaken the attack or
// the legitimate client, so the summary says so.
const LOCAL_ERRORS = new Set(['EMFILE', 'ENFILE', 'EADDRNOTAVAIL', 'ENOBUFS']);
const localTrouble = {};
function noteError(error) {
  const local = LOCAL_ERRORS.has(error?.code);
  if (local) localTrouble[error.code] = (localTrouble[error.code] ?? 0) + 1;
  return local;
}

// =============================================================================================
// Hostile clients (the --attacker process)

// A pool of `size` connections made by `open(slot)`, each reopened as soon as it closes. `open`
// returns a socket and reports through the slot: opened(), closed(error), and recycle() when it
// closes the socket itself to start afresh. Counts go into `stats`.
function hostilePool(size, open, stats) {
  Object.assign(stats, { size, live: 0, peakLive: 0, opened: 0, closed: 0, recycled: 0, failed: 0 });
  const sockets = new Set();
  let running = true;
  const launch = () => {
    if (!running) return;
    let wasOpen = false;
    let done = false;
    let byUs = false;
    let socket;
    const slot = {
      recycle() {
        byUs = true;
        (socket.terminate ?? socket.destroy).call(socket);
      },
      opened() {
        wasOpen = true;
        stats.opened += 1;
        stats.live += 1;
        stats.peakLive = Math.max(stats.peakLive, stats.live);
      },
      closed(error) {
        if (done) return;
        done = true;
        sockets.delete(socket);
        if (wasOpen) {
          stats.live -= 1;
          stats[byUs ? 'recycled' : 'closed'] += 1;
        } else {
          stats.failed += 1;
        }
        // A failure of our own (no descriptors) backs off; whatever the service did is answered at once.
        if (error && noteError(error)) setTimeout(launch, 200);
        else setImmediate(launch);
      },
    };
    try {
      socket = open(slot);
      sockets.add(socket);
    } catch (error) {
      slot.closed(error);
    }
  };
  for (let i = 0; i < size; i += 1) launch();
  const stop = () => {
    running = false;
    for (const socket of sockets) (socket.terminate ?? socket.destroy).call(socket);
    sockets.clear();
  };
  return { stats, stop };
}

// An anonymous WebSocket that never logs in; ws answers the service's pings by itself.
function idleWebSocket({ url }) {
  return (slot) => {
    const socket = new WebSocket(url);
    socket.on('open', () => slot.opened());
    socket.on('error', (e) => slot.closed(e));
    socket.on('close', () => slot.closed());
    return socket;
  };
}

// An HTTP request whose header never ends.
function halfRequest({ port }) {
  return (slot) => {
    const socket = net.connect(port, '127.0.0.1');
    socket.on('connect', () => {
      slot.opened();
      socket.write(`GET /ping HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\n`);
    });
    socket.on('data', () => {});
    socket.on('error', (e) => slot.closed(e));
    socket.on('close', () => slot.closed());
    return socket;
  };
}

// One masked text frame of `bytes` bytes, a command. A single mask serves every frame so that all the
// connections share one buffer instead of holding a copy each.
function maskedTextFrame(bytes) {
  const header = Buffer.alloc(14);
  header[0] = 0x81; // FIN, text
  header[1] = 0x80 | 127; // masked, 64-bit length follows
  header.writeBigUInt64BE(BigInt(bytes), 2);
  const mask = randomBytes(4);
  mask.copy(header, 10);
  // A command whose ack takes the whole message: the answer (a refusal before login) repeats it,
  // so every message costs the service its size again in the answers waiting to be sent.
  const payload = Buffer.from(`{"ack":"${'x'.repeat(bytes - 19)}","code":1}`, 'latin1');
  for (let i = 0; i < bytes; i += 1) payload[i] ^= mask[i & 3];
  return Buffer.concat([header, payload]);
}

// An empty masked ping, written every second once the messages are out: a connection the service
// closed is noticed by the failing write, without ever reading.
const MASKED_PING = Buffer.from([0x89, 0x80, 1, 2, 3, 4]);

function upgradeRequest(port) {
  return `GET / HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n` +
    `Sec-WebSocket-Key: ${randomBytes(16).toString('base64')}\r\nSec-WebSocket-Version: 13\r\n\r\n`;
}

// Resolves when the socket can take more, or has closed.
function drained(socket) {
  return new Promise((done) => {
    const finish = () => {
      socket.off('drain', finish);
      socket.off('close', finish);
      done();
    };
    socket.on('drain', finish);
    socket.on('close', finish);
  });
}

// A raw connection that upgrades, then writes `count` big messages (each once the kernel took the
// last) and never reads again: whatever the service answers piles up on its side.
function floodingWebSocket({ port, messages, messageBytes }, stats) {
  const frame = maskedTextFrame(messageBytes);
  stats.messages = 0;
  stats.refused = 0;
  return (slot) => {
    const socket = net.connect(port, '127.0.0.1');
    let head = '';
    let prober = null;
    const writeAll = async () => {
      for (let i = 0; i < messages && !socket.destroyed; i += 1) {
        if (!socket.write(frame)) await drained(socket);
        if (!socket.destroyed) stats.messages += 1;
      }
      if (!socket.destroyed) prober = setInterval(() => socket.destroyed || socket.write(MASKED_PING), 1000);
    };
    const onHead = (chunk) => {
      head += chunk.toString('latin1');
      if (!head.includes('\r\n\r\n')) return;
      socket.off('data', onHead);
      socket.pause();
      if (!head.startsWith('HTTP/1.1 101')) {
        stats.refused += 1;
        socket.destroy();
        return;
      }
      slot.opened();
      writeAll();
    };
    socket.on('connect', () => socket.write(upgradeRequest(port)));
    socket.on('data', onHead);
    socket.on('error', (e) => slot.closed(e));
    socket.on('close', () => {
      clearInterval(prober);
      slot.closed();
    });
    return socket;
  };
}

// A fresh WebSocket for every wrong login, opened as soon as the last one was answered, so that
// whatever the service does to slow down one connection's guesses does not hold the storm back.
function guesser({ url, user }, stats) {
  stats.refused = 0;
  stats.accepted = 0;
  stats.answers = {};
  let sent = 0;
  return (slot) => {
    const socket = new WebSocket(url);
    socket.on('open', () => {
      slot.opened();
      socket.send(JSON.stringify({ ack: 'g', code: 0, user, pass: `wrong-${sent++}` }));
    });
    socket.on('message', (data) => {
      let reply;
      try { reply = JSON.parse(String(data)); } catch { return; }
      if (reply.ack !== 'g') return;
      const code = reply.err ?? reply.result;
      stats.answers[code] = (stats.answers[code] ?? 0) + 1;
      if (loggedIn(reply)) stats.accepted += 1;
      else stats.refused += 1;
      slot.recycle();
    });
    socket.on('error', (e) => slot.closed(e));
    socket.on('close', () => slot.closed());
    return socket;
  };
}

const ATTACKS = { idleWebSocket, halfRequest, floodingWebSocket, guesser };

// The child's side: starts the pools it is told to, reports their figures when asked, stops them
// and exits on 'stop' or when the parent goes away.
function runAttacker() {
  const pools = [];
  const started = performance.now();
  const report = () => ({
    pools: pools.map((p) => p.stats),
    localTrouble,
    seconds: (performance.now() - started) / 1000,
  });
  process.on('message', (message) => {
    if (message.type === 'start') {
      for (const plan of message.pools) {
        const stats = { name: plan.name };
        pools.push(hostilePool(plan.size, ATTACKS[plan.kind](plan, stats), stats));
      }
    } else if (message.type === 'report') {
      process.send({ type: 'report', ...report() });
    } else if (message.type === 'stop') {
      const final = report();
      for (const pool of pools) pool.stop();
      process.send({ type: 'report', ...final }, () => process.exit(0));
    }
  });
  process.on('disconnect', () => process.exit(0));
}

// =============================================================================================
// The measuring side

// Starts the hostile pools in a child process; report() and stop() resolve with their figures.
function startAttack(pools) {
  const child = fork(fileURLToPath(import.meta.url), ['--attacker'], { stdio: ['ignore', 'inherit', 'inherit', 'ipc'] });
  const exited = new Promise((r) => child.once('exit', r));
  let waiting = [];
  child.on('message', (message) => {
    const resolve = waiting;
    waiting = [];
    for (const done of resolve) done(message);
  });
  const ask = (type) => new Promise((done) => {
    if (!child.connected) return done(null);
    waiting.push(done);
    child.send({ type });
    exited.then(() => done(null));
  });
  child.send({ type: 'start', pools });
  return {
    report: () => ask('report'),
    async stop() {
      const final = await Promise.race([ask('stop'), sleep(5000).then(() => null)]);
      if (child.exitCode === null) child.kill('SIGKILL');
      await exited;
      return final;
    },
    kill: () => child.kill('SIGKILL'),
  };
}

// Gives the pools a moment to fill before measuring.
async function settle(attack, limitMs = 3000) {
  const end = Date.now() + limitMs;
  while (Date.now() < end) {
    const report = await attack.report();
    if (!report || report.pools.every((p) => p.live >= p.size)) return;
    await sleep(100);
  }
}

function percentile(sorted, q) {
  if (sorted.length === 0) return NaN;
  return sorted[Math.min(sorted.length - 1, Math.max(0, Math.ceil(q * sorted.length) - 1))];
}

const ms = (v) => (Number.isNaN(v) ? '-' : v < 10 ? `${v.toFixed(1)} ms` : `${Math.round(v)} ms`);
const mb = (kib) => `${(kib / 1024).toFixed(1)} MB`;
const kb = (bytes) => (bytes < 10_240 ? `${bytes} B` : `${Math.round(bytes / 1024)} KB`);

// Outcome of a series of timed tries: how many were made, how many worked, and how long those took.
class Tally {
  constructor() {
    this.total = 0;
    this.ok = 0;
    this.latencies = [];
    this.failures = new Map();
  }
  record({ ok, ms: tookMs, why }) {
    this.total += 1;
    if (ok) {
      this.ok += 1;
      this.latencies.push(tookMs);
    } else {
      this.failures.set(why, (this.failures.get(why) ?? 0) + 1);
    }
  }
  describe() {
    const sorted = [...this.latencies].sort((a, b) => a - b);
    return `${this.ok}/${this.total} ok, p50 ${ms(percentile(sorted, 0.5))}, ` +
      `p99 ${ms(percentile(sorted, 0.99))}, max ${ms(sorted.length ? sorted[sorted.length - 1] : NaN)}`;
  }
  failuresLine(what) {
    if (this.failures.size === 0) return '';
    return `  ${what} failures: ${[...this.failures].map(([why, n]) => `${why} x${n}`).join(', ')}`;
  }
}

// ---------------------------------------------------------------------------------------------
// The service's footprint

function readFootprint(pid) {
  const status = readFileSync(`/proc/${pid}/status`, 'utf8');
  const field = (name) => Number(new RegExp(`^${name}:\\s+(\\d+)`, 'm').exec(status)?.[1] ?? 0);
  return {
    rssKiB: field('VmRSS'),
    hwmKiB: field('VmHWM'),
    fds: readdirSync(`/proc/${pid}/fd`).length,
    threads: readdirSync(`/proc/${pid}/task`).length,
  };
}

// Samples the service every SAMPLE_MS and keeps the peaks; notices when the process is gone.
function startSampler(pid) {
  const peak = { rssKiB: 0, hwmKiB: 0, fds: 0, threads: 0, gone: false, first: null, last: null };
  const sample = () => {
    try {
      const now = readFootprint(pid);
      peak.first ??= now;
      peak.last = now;
      for (const key of ['rssKiB', 'hwmKiB', 'fds', 'threads']) peak[key] = Math.max(peak[key], now[key]);
    } catch {
      peak.gone = true;
    }
  };
  sample();
  const timer = setInterval(sample, SAMPLE_MS);
  return { peak, sample, stop: () => clearInterval(timer) };
}

// Bytes in the service's log folder (its log files; the pid file is left out).
function logBytes(home) {
  let total = 0;
  const walk = (path) => {
    for (const name of readdirSync(path)) {
      const full = join(path, name);
      const info = statSync(full);
      if (info.isDirectory()) walk(full);
      else if (!name.endsWith('.pid')) total += info.size;
    }
  };
  try {
    walk(join(home, '.tesmar', PROGRAM, 'logs'));
  } catch {
    // no log folder yet
  }
  return total;
}

function footprintText({ peak }, logGrowth) {
  const before = peak.first ? ` (${mb(peak.first.rssKiB)} at start` : ' (';
  const after = peak.last ? `, ${mb(peak.last.rssKiB)} at the end)` : ')';
  return `peak RSS ${mb(Math.max(peak.rssKiB, peak.hwmKiB))}${before}${after}; fds ${peak.fds}; ` +
    `threads ${peak.threads}; log ${kb(logGrowth)}` + (peak.gone ? '; THE SERVICE EXITED DURING THE RUN' : '');
}

// ---------------------------------------------------------------------------------------------
// The legitimate client

// One GET /ping on a fresh connection; ok when a 200 arrives in full within limitMs.
function pingOnce(port, limitMs = 2000) {
  const started = performance.now();
  return new Promise((done) => {
    let settled = false;
    const finish = (ok, why) => {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      request.destroy();
      done({ ok, ms: performance.now() - started, why });
    };
    const request = http.get({ host: '127.0.0.1', port, path: '/ping', agent: false, timeout: limitMs }, (response) => {
      response.on('data', () => {});
      response.on('end', () => finish(response.statusCode === 200, `status ${response.statusCode}`));
      response.on('error', (e) => finish(false, e.code ?? e.message));
    });
    request.on('error', (e) => {
      noteError(e);
      finish(false, e.code ?? e.message);
    });
    request.on('timeout', () => finish(false, 'timeout'));
    const timer = setTimeout(() => finish(false, 'timeout'), limitMs);
  });
}

// One login on a fresh WebSocket within limitMs; `why` says what went wrong otherwise.
function loginOnce(service, pass, limitMs = 3000) {
  const started = performance.now();
  return new Promise((done) => {
    let settled = false;
    const socket = new WebSocket(service.url);
    const finish = (reply, why) => {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      socket.terminate();
      done({ ok: !!reply && loggedIn(reply), ms: performance.now() - started, why });
    };
    socket.on('open', () => socket.send(JSON.stringify({ ack: 'l', code: 0, user: service.user, pass })));
    socket.on('message', (data) => {
      let reply;
      try { reply = JSON.parse(String(data)); } catch { return; }
      if (reply.ack === 'l') finish(reply, loggedIn(reply) ? '' : `err ${reply.err ?? reply.result}`);
    });
    socket.on('error', (e) => {
      noteError(e);
      finish(null, e.code ?? e.message);
    });
    socket.on('close', () => finish(null, 'closed'));
    const timer = setTimeout(() => finish(null, 'timeout'), limitMs);
  });
}

// Starts `tryOnce` every `everyMs` for `seconds`, without waiting for earlier tries; the tally is
// complete once every try has finished.
async function every(everyMs, seconds, tryOnce) {
  const tally = new Tally();
  const pending = [];
  const started = Date.now();
  for (let n = 0; Date.now() < started + seconds * 1000; n += 1) {
    pending.push(tryOnce().then((result) => tally.record(result)));
    await sleep(Math.max(0, started + (n + 1) * everyMs - Date.now()));
  }
  await Promise.all(pending);
  return tally;
}

function poolLine(pool) {
  return `  ${pool.name}: ${pool.live}/${pool.size} open at the end (peak ${pool.peakLive}), ${pool.opened} opened, ` +
    `${pool.closed} closed by the service, ${pool.failed} failed to open` +
    (pool.recycled ? `, ${pool.recycled} closed by the script to start afresh` : '');
}

// ---------------------------------------------------------------------------------------------
// Scenarios. Each gets a fresh service, runs its hostile pools in a child process, and returns its
// summary lines; withService appends the footprint to the first.

async function withService(pools, run) {
  const service = await startService(PROGRAM);
  current = service;
  const sampler = startSampler(service.pid);
  const lag = monitorEventLoopDelay({ resolution: 10 });
  const logStart = logBytes(service.home);
  const attack = startAttack(pools(service));
  current.attack = attack;
  let lines = [];
  try {
    lag.enable();
    lines = await run(service, attack);
  } finally {
    lag.disable();
    const final = await attack.stop();
    sampler.sample();
    sampler.stop();
    await stopService(service, () => {
      if (lines.length) lines[0] += `; ${footprintText(sampler, logBytes(service.home) - logStart)}`;
    });
    current = null;
    if (final) {
      lines.push(...final.pools.map(poolLine));
      for (const [code, n] of Object.entries(final.localTrouble)) localTrouble[code] = (localTrouble[code] ?? 0) + n;
    }
  }
  lines.push(`  the measuring process's own event-loop delay: p99 ${ms(lag.percentile(99) / 1e6)}, ` +
    `max ${ms(lag.max / 1e6)} (included in the latencies above)`);
  return lines;
}

// SIGTERM, then SIGKILL if the service is still there 10 s later; `beforeRemoval` runs once it has
// exited (so that every log line it held is written) and before its HOME is deleted.
async function stopService(service, beforeRemoval) {
  try { process.kill(service.pid, 'SIGTERM'); } catch { /* already gone */ }
  const end = Date.now() + 10_000;
  while (existsSync(`/proc/${service.pid}`) && Date.now() < end) await sleep(50);
  if (existsSync(`/proc/${service.pid}`)) {
    console.log('  (the service did not stop within 10 s of SIGTERM; killed)');
    try { process.kill(service.pid, 'SIGKILL'); } catch { /* already gone */ }
  }
  await sleep(100);
  beforeRemoval();
  await service.stop();
}

async function scenarioSlots(seconds) {
  const pools = (service) => [
    { name: 'idle WebSockets', kind: 'idleWebSocket', size: 420, url: service.url },
    { name: 'half-sent requests', kind: 'halfRequest', size: 300, port: service.port },
  ];
  return withService(pools, async (service, attack) => {
    await settle(attack);
    const [pings, logins] = await Promise.all([
      every(500, seconds, () => pingOnce(service.port)),
      every(500, seconds, () => loginOnce(service, service.pass)),
    ]);
    return [
      `slots: pings ${pings.describe()}; logins ${logins.ok}/${logins.total} ` +
        `(p50 ${ms(percentile([...logins.latencies].sort((a, b) => a - b), 0.5))})`,
      pings.failuresLine('ping'),
      logins.failuresLine('login'),
    ].filter(Boolean);
  });
}

async function scenarioMemory(seconds) {
  const pools = (service) => [{
    name: 'flooding WebSockets', kind: 'floodingWebSocket', size: 390, port: service.port,
    messages: 10, messageBytes: 1000 * 1024,
  }];
  return withService(pools, async (service, attack) => {
    const pings = await every(100, seconds, () => pingOnce(service.port));
    const report = await attack.report();
    const flood = report?.pools[0];
    return [
      `memory: pings ${pings.describe()}`,
      pings.failuresLine('ping'),
      flood && `  ${flood.messages} messages of 1000 KiB taken by the kernel ` +
        `(${Math.round((flood.messages * 1000) / 1024)} MiB), ${flood.refused} upgrades refused`,
    ].filter(Boolean);
  });
}

// After the storm: right logins, one after the other, until one works (2 min at most).
async function timeToRightLogin(service) {
  const started = performance.now();
  const seen = new Map();
  for (let attempt = 1; performance.now() - started < 120_000; attempt += 1) {
    const result = await loginOnce(service, service.pass);
    if (result.ok) return { ms: performance.now() - started, attempts: attempt, seen };
    seen.set(result.why, (seen.get(result.why) ?? 0) + 1);
    await sleep(250);
  }
  return { ms: NaN, attempts: 0, seen };
}

async function scenarioGuess(seconds) {
  const pools = (service) => [{ name: 'guessing WebSockets', kind: 'guesser', size: 50, url: service.url, user: service.user }];
  return withService(pools, async (service, attack) => {
    // The right password now and then during the storm: while it is refused, the guesses around it
    // are not being checked either, so the refusals answered are not guesses tried.
    const during = await every(500, seconds, () => loginOnce(service, service.pass));
    const storm = await attack.stop();
    const guesses = storm?.pools[0] ?? { refused: 0, accepted: 0, answers: {} };
    const elapsed = storm?.seconds ?? seconds;
    const right = await timeToRightLogin(service);
    const rightText = Number.isNaN(right.ms)
      ? 'no right login succeeded within 120 s'
      : `right login succeeded ${ms(right.ms)} after the storm (attempt ${right.attempts})`;
    const codes = Object.entries(guesses.answers).map(([code, n]) => `err ${code} x${n}`).join(', ');
    const before = [...right.seen].map(([why, n]) => `${why} x${n}`).join(', ');
    return [
      `guess: ${(guesses.refused / elapsed).toFixed(1)} refused logins answered/s ` +
        `(${guesses.refused} in ${elapsed.toFixed(1)} s); ${rightText}`,
      `  answers to wrong logins: ${codes || 'none'}` + (guesses.accepted ? `; ${guesses.accepted} WRONG LOGINS ACCEPTED` : ''),
      `  right logins during the storm: ${during.ok}/${during.total} accepted`,
      before && `  right logins refused before that: ${before}`,
      storm && poolLine(guesses),
    ].filter(Boolean);
  });
}

// =============================================================================================
// Main

function parseArgs(argv) {
  const option = (name) => {
    const at = argv.indexOf(name);
    return at < 0 ? undefined : argv[at + 1];
  };
  const seconds = option('--seconds');
  return {
    bin: option('--bin'),
    seconds: seconds === undefined ? undefined : Math.max(1, Number(seconds) || 1),
    scenario: option('--scenario') ?? 'all',
  };
}

const SCENARIOS = {
  slots: { run: scenarioSlots, seconds: 40 },
  memory: { run: scenarioMemory, seconds: 20 },
  guess: { run: scenarioGuess, seconds: 10 },
};

let current = null;
let startService;

// On Ctrl-C: no service or attacker left behind.
function abandon() {
  if (current) {
    current.attack?.kill();
    try { process.kill(current.pid, 'SIGKILL'); } catch { /* gone */ }
    rmSync(current.home, { recursive: true, force: true });
  }
  process.exit(0);
}

async function main(options) {
  const names = options.scenario === 'all' ? Object.keys(SCENARIOS) : [options.scenario];
  for (const name of names) {
    const scenario = SCENARIOS[name];
    if (!scenario) {
      console.log(`unknown scenario "${name}" (slots, memory, guess or all)`);
      continue;
    }
    const seconds = options.seconds ?? scenario.seconds;
    console.log(`-- ${name}, ${seconds} s`);
    for (const code of Object.keys(localTrouble)) delete localTrouble[code];
    try {
      for (const line of await scenario.run(seconds)) console.log(line);
    } catch (error) {
      console.log(`${name}: could not be measured: ${error.message}`);
    }
    if (Object.keys(localTrouble).length) {
      const what = Object.entries(localTrouble).map(([code, n]) => `${code} x${n}`).join(', ');
      console.log(`  this script ran short of descriptors (${what}): its figures are weaker than meant; ` +
        'run it with `ulimit -n 4096` (bench/hostile_load.sh)');
    }
  }
}

if (process.argv.includes('--attacker')) {
  runAttacker();
} else {
  const options = parseArgs(process.argv.slice(2));
  if (options.bin) process.env.RFDOCK_BIN_DIR = options.bin;
  ({ startService } = await import('../tests/js/service.mjs'));
  process.on('SIGINT', abandon);
  process.on('SIGTERM', abandon);
  await main(options).catch((error) => console.log(`hostile_load: ${error.stack ?? error}`));
  process.exit(0);
}
