// rfdock.js: a small client for the rfdock card-reader service, as an ES module without a build step.
// It runs in browsers and on Node.js 18 or later (where Node has no global WebSocket, with the 'ws'
// package). Copied into a Node project, name it rfdock.mjs, or install the package (`npm pack` in
// this folder), so that Node never takes it for CommonJS.
//
//   import { RfDock } from './rfdock.mjs';
//   const dock = new RfDock({ url: 'ws://127.0.0.1:3080/' });
//   await dock.connect();
//   await dock.login('public', password);
//   const reply = await dock.call(100, { rfIdx: 0, devType: 0 });
//   dock.addEventListener('card', (e) => console.log(e.detail.retval));
//
// Every request carries an `ack` string chosen here; the reply with the same `ack` settles the
// promise that call() returned. Messages carrying `evt` are events: 117 (cards found), 121 (a
// reader unplugged or back, the machine's readers changed) and 700 (UDP datagram) have their own
// event names, every event is also dispatched as 'event'. The service sends 121 only to a
// connection that asked for it: listening for 'reader' asks, at once and after every login. The
// commands, their fields and replies are in docs/commands.md; rfdock.d.ts types them.

const DEFAULT_TIMEOUT_MS = 10000;
const RECONNECT_MIN_MS = 500;
const RECONNECT_MAX_MS = 10000;

// The service's result codes in English; its own texts (Chinese) come in each reply's `msg`.
export const ERROR_DESCRIPTIONS = Object.freeze({
  100: 'log in first: a command other than login came before a successful login',
  101: 'login refused: wrong user or password',
  102: 'the reader slot (rfIdx) is empty: create it with command 100',
  103: 'unknown command code',
  104: 'a key is not valid (a Mifare key is 6 bytes of hex, a UDP key text 32 characters)',
  105: 'a hex or structured field does not decode to the required length or range',
  106: 'the reader is not open: open it with command 105 before starting the card finder',
  107: 'the number of encrypted sectors is zero (not sent by this service)',
  108: 'the service ran out of memory',
  109: 'rfIdx or udpIdx is 6 or more',
  110: 'the address is not a numeric IP address, or the port is above 65535',
  111: 'the UDP slot is not open: open it with command 700',
  112: 'a parameter is out of range, or a key calculation failed',
  113: 'cpuId is neither 0 (type A) nor 1 (type B)',
  114: 'the command could not be started (too many commands waiting for the key provider)',
});

// The negative retval of the Mifare Classic block commands 207 to 209.
export const MIFARE_STATUS = Object.freeze({
  [-1]: 'sector, pos or num out of range',
  [-2]: 'data shorter than 16 bytes per block',
  [-3]: 'no card selected',
  [-4]: 'the card was lost',
  [-5]: 'authentication failed (wrong key)',
  [-6]: 'the write reaches the sector trailer and trailer writes are off (200 isWrite)',
  [-7]: 'the trailer access bytes are inconsistent (200 isCheck)',
});

// The negative retval of the page-tag commands 1106 to 1108.
export const PAGE_STATUS = Object.freeze({
  [-1]: 'beyond page 255, or no data',
  [-2]: 'data shorter than 4 bytes a page, or no fast read on this reader',
  [-3]: 'no tag selected',
  [-4]: 'the tag was lost',
});

// Status words of CPU cards (SW1 + 256 × SW2, as `retval` carries them) in English.
export const STATUS_WORDS = Object.freeze({
  0x0090: 'success',
  0xffff: 'no active card, the exchange failed, or the key provider did not answer',
  0x0000: 'the card answered fewer than two bytes',
  0x0100: 'the card is locked for good',
  0x866a: 'parameters out of range, or a key-provider answer without data',
  0x8162: 'the response MAC did not match',
  0x0062: 'the e-purse INITIALIZE answer has an unexpected length',
  0x8869: "MAC wrong: the card's MAC1 does not match the key, or the card refused a MAC",
  0x0067: 'wrong length',
  0x8269: 'security status not satisfied (authenticate or VERIFY first)',
  0x8369: 'key or PIN blocked',
  0x8569: 'conditions of use not satisfied',
  0x826a: 'file not found',
  0x836a: 'record not found',
  0x886a: 'key not found',
  0x006d: 'instruction not supported',
  0x006e: 'class not supported',
  0x0194: 'insufficient balance',
  0x0293: 'MAC invalid',
  0x0694: 'MAC not available',
});

// The English meaning of a status word, those with a count in SW2 included.
export function describeStatusWord(sw) {
  if (hasOwn(STATUS_WORDS, sw)) return STATUS_WORDS[sw];
  const sw1 = sw & 0xff;
  const sw2 = sw >> 8;
  if (sw1 === 0x63 && (sw2 & 0xf0) === 0xc0) return `wrong PIN or key, ${sw2 & 0x0f} tries left`;
  if (sw1 === 0x6c) return `wrong Le: ${sw2} bytes available`;
  if (sw1 === 0x61) return `more data available (${sw2} bytes)`;
  const hex = (b) => b.toString(16).padStart(2, '0').toUpperCase();
  return `status word ${hex(sw1)} ${hex(sw2)}`;
}

// What went wrong with a call: 'closed' (no connection, or it dropped before the reply), 'timeout'
// (no reply in time), 'cancelled' (the caller's AbortSignal fired), 'login' (credentials refused),
// 'reply' (the service answered with err != 0), 'protocol' (the service sent something this client
// cannot read). `msg` is the service's text as it sent it; `description` is the meaning of `err`
// in English, or the error's own message.
export class RfDockError extends Error {
  constructor(kind, message, reply = undefined) {
    super(message);
    this.name = 'RfDockError';
    this.kind = kind;
    this.reply = reply;
    this.err = reply && typeof reply.err === 'number' ? reply.err : undefined;
    this.msg = reply && typeof reply.msg === 'string' ? reply.msg : undefined;
    this.description = ERROR_DESCRIPTIONS[this.err] ?? message;
  }
}

// Event names by `evt` value.
export const EVENT_NAMES = Object.freeze({ 117: 'card', 121: 'reader', 700: 'udp' });

function mifareFailure(code, reply) {
  const why = MIFARE_STATUS[reply.retval] ?? `status ${reply.retval}`;
  return new RfDockError('reply', `command ${code} failed: ${why}`, reply);
}

// A card command that answered a status word other than 90 00.
function cardFailure(code, reply) {
  return new RfDockError('reply', `command ${code} failed: ${describeStatusWord(reply.retval)}`, reply);
}

const SW_OK = 0x0090;

// An event with a `detail`, as CustomEvent has; CustomEvent itself is global on Node only from 19.
export class RfDockEvent extends Event {
  constructor(type, detail = null) {
    super(type);
    this.detail = detail;
  }
}

function hasOwn(object, key) {
  return Object.prototype.hasOwnProperty.call(object, key);
}

// ndef.js, beside this file: loaded on first use so that this file works on its own otherwise.
let ndef = null;
async function ndefModule() {
  try {
    ndef ??= await import('./ndef.js');
  } catch (error) {
    throw new RfDockError('protocol', `NDEF needs ndef.js beside rfdock.js (${error.message})`);
  }
  return ndef;
}

export class RfDock extends EventTarget {
  // options.url          WebSocket URL of the service (ws:// or wss://)
  // options.timeoutMs    default reply time-out of call(); 0 waits for ever
  // options.reconnect    reconnect (and log in again) after the connection dropped; default true
  // options.keyProvider  async (request) => ({ retval, data }): answers the service's key-provider
  //                      requests (`imp` 0: encrypt, decrypt or MAC with a key the page holds)
  // options.WebSocket    WebSocket constructor (defaults to the global one; on Node without one, the
  //                      'ws' package's, loaded by connect())
  constructor(options = {}) {
    super();
    if (typeof options.url !== 'string') throw new TypeError('RfDock: options.url must be a string');
    this.url = options.url;
    this.timeoutMs = options.timeoutMs ?? DEFAULT_TIMEOUT_MS;
    this.reconnect = options.reconnect ?? true;
    this.keyProvider = options.keyProvider ?? null;
    this.WebSocketImpl = options.WebSocket ?? globalThis.WebSocket ?? null;
    if (this.WebSocketImpl !== null && typeof this.WebSocketImpl !== 'function') {
      throw new TypeError('RfDock: options.WebSocket must be a WebSocket constructor');
    }
    this.state = 'closed';
    this.socket = null;
    this.nextAck = 1;
    this.pending = new Map();
    this.credentials = null;
    this.loggedIn = false;  // on the current connection
    this.wantReaderEvents = false;
    this.wantOpen = false;
    this.reconnectDelay = RECONNECT_MIN_MS;
    this.reconnectTimer = null;
  }

  get connected() {
    return this.state === 'open';
  }

  // Opens the connection; resolves once it is open, rejects with kind 'closed' when it cannot be.
  connect() {
    this.wantOpen = true;
    clearTimeout(this.reconnectTimer);
    this.reconnectTimer = null;
    if (this.state === 'open') return Promise.resolve();
    return this.openSocket();
  }

  // Closes the connection for good: no reconnect, pending calls fail with kind 'closed'.
  close() {
    this.wantOpen = false;
    clearTimeout(this.reconnectTimer);
    this.reconnectTimer = null;
    if (this.socket) this.socket.close(1000);
    this.dropSocket('closed by the page');
  }

  // Logs in; the credentials are kept so that a reconnect logs in again.
  async login(user, pass) {
    const reply = await this.send({ code: 0, user, pass });
    if (reply.err !== 0) throw new RfDockError('login', `login refused: ${reply.msg} (${reply.err})`, reply);
    this.credentials = { user, pass };
    this.loggedIn = this.connected;
    // Reader events belong to the connection: a page that wants them has them again after each login.
    if (this.wantReaderEvents) await this.optInReaderEvents();
    return reply;
  }

  // Turns the service's reader events ('reader': a reader unplugged or back, the machine's readers
  // changed) on or off for this connection and the ones after a reconnect; resolves with whether
  // they are on now, false from a service that has none.
  async readerEvents(enable = true) {
    this.wantReaderEvents = enable;
    // 121 reads no rfIdx. A service without it takes 121 for a reader-slot command: without rfIdx
    // that is malformed and closes the connection; with one it answers 102 (empty slot) or 103.
    const reply = await this.send({ code: 121, enable, rfIdx: 0 });
    if (reply.err === 102 || reply.err === 103) return false;
    if (reply.err !== 0) throw new RfDockError('reply', `command 121 failed: ${reply.msg} (${reply.err})`, reply);
    return reply.retval === true;
  }

  // Listening for 'reader' turns reader events on: now when logged in, else with the next login.
  // Removing the listener leaves them on; readerEvents(false) turns them off.
  addEventListener(type, listener, options) {
    super.addEventListener(type, listener, options);
    if (type !== 'reader' || !listener || this.wantReaderEvents) return;
    this.wantReaderEvents = true;
    if (this.loggedIn) this.optInReaderEvents();
  }

  // The opt-in a listener or a login starts fails neither: its failure goes to 'error' listeners,
  // except a dropped connection, which says so itself and opts in again with the next login.
  async optInReaderEvents() {
    try {
      await this.readerEvents(true);
    } catch (error) {
      if (error.kind !== 'closed') this.dispatchEvent(new RfDockEvent('error', error));
    }
  }

  // Sends command `code` with `fields`; resolves with the reply when its err is 0, rejects with
  // RfDockError otherwise. options.timeoutMs overrides the default (0 = wait for ever, for example
  // for a card finder started in acknowledgement mode); options.signal (an AbortSignal) stops the
  // wait: the call rejects with kind 'cancelled' and a late reply is dropped. The service is not
  // told: it finishes the command it started.
  async call(code, fields = {}, options = {}) {
    const reply = await this.send({ ...fields, code }, options);
    if (reply.err !== 0) {
      throw new RfDockError('reply', `command ${code} failed: ${reply.msg} (${reply.err})`, reply);
    }
    return reply;
  }

  // Sends any request object (an `ack` is added when missing) and resolves with its reply whatever
  // its err; for consoles and tools.
  send(request, options = {}) {
    if (this.state !== 'open') {
      return Promise.reject(new RfDockError('closed', 'not connected to the rfdock service'));
    }
    const ack = typeof request.ack === 'string' ? request.ack : `js-${this.nextAck++}`;
    if (this.pending.has(ack)) {
      return Promise.reject(new RfDockError('protocol', `a request with ack "${ack}" is already waiting`));
    }
    const timeoutMs = options.timeoutMs ?? this.timeoutMs;
    const { signal } = options;
    const cancelled = () => new RfDockError('cancelled',
      `stopped waiting for the reply to command ${request.code}; the service still finishes it`);
    if (signal?.aborted) return Promise.reject(cancelled());
    return new Promise((resolve, reject) => {
      const entry = { resolve, reject, timer: null, stopListening: null };
      if (timeoutMs > 0) {
        entry.timer = setTimeout(() => {
          this.settle(ack, null, new RfDockError('timeout', `no reply to command ${request.code} within ${timeoutMs} ms`));
        }, timeoutMs);
      }
      if (signal) {
        const onAbort = () => this.settle(ack, null, cancelled());
        signal.addEventListener('abort', onAbort, { once: true });
        entry.stopListening = () => signal.removeEventListener('abort', onAbort);
      }
      this.pending.set(ack, entry);
      try {
        this.socket.send(JSON.stringify({ ...request, ack }));
      } catch (error) {
        this.settle(ack, null, new RfDockError('closed', `sending failed: ${error.message}`));
      }
    });
  }

  // --- common flows, built on call()

  // Creates reader slot rfIdx (devType 0: detect the type) and opens the reader; rejects unless it
  // opened (retval 1).
  async openReader(rfIdx, devType = 0) {
    await this.call(100, { rfIdx, devType });
    const reply = await this.call(105, { rfIdx, open: true });
    if (reply.retval !== 1) {
      const why = reply.retval === -1 ? 'its type is open in another slot' : 'no reader answered';
      throw new RfDockError('reply', `reader slot ${rfIdx} did not open: ${why}`, reply);
    }
    return reply;
  }

  // Searches ISO 14443-A cards and starts the finder in event mode: cards come as 'card' events.
  async startFinder(rfIdx, { ms = 200, fixIdle = true, pause = false } = {}) {
    await this.call(113, { rfIdx, enable: true, limit: 0 });
    return this.call(117, { rfIdx, ms, evt: true, fixIdle, pause });
  }

  stopFinder(rfIdx) {
    return this.call(119, { rfIdx });
  }

  // Selects the card (by uid, else whichever answers) and reads a whole Mifare Classic sector with
  // its trailer, the key used filled in.
  async readSector(rfIdx, sector, key, { keyB = false, uid = undefined } = {}) {
    const selected = await this.selectMifare(rfIdx, uid);
    const reply = await this.call(207, { rfIdx, reSelect: true, sector, pwd: key, pos: 0, num: 0, keyB, fill: true });
    if (reply.retval < 0) throw mifareFailure(207, reply);
    return { uid: selected, blocks: reply.data.match(/.{32}/g) ?? [], data: reply.data };
  }

  // Selects the card and writes `data` (16 bytes a block) from block `pos` of a sector; resolves
  // with the bytes written.
  async writeBlocks(rfIdx, sector, key, data, { pos = 0, keyB = false, uid = undefined } = {}) {
    await this.selectMifare(rfIdx, uid);
    const num = Math.ceil(data.replace(/[^0-9a-fA-F]/g, '').length / 32);
    const reply = await this.call(208, { rfIdx, reSelect: true, sector, pwd: key, data, pos, num, keyB });
    if (reply.retval < 0) throw mifareFailure(208, reply);
    return reply.retval;
  }

  async selectMifare(rfIdx, uid) {
    const reply = uid === undefined ? await this.call(205, { rfIdx }) : await this.call(201, { rfIdx, uid });
    if (reply.retval !== true) throw new RfDockError('reply', `no card selected on reader slot ${rfIdx}`, reply);
    return uid ?? reply.uid;
  }

  // Sends an APDU to the CPU card of the slot, activating whichever card answers when none is
  // active; resolves with the status word (144 = 90 00) and the response data.
  async apdu(rfIdx, apdu) {
    if ((await this.call(302, { rfIdx })).retval !== 1 && (await this.call(304, { rfIdx })).retval !== 1) {
      throw new RfDockError('reply', `no CPU card answers on reader slot ${rfIdx}`);
    }
    const reply = await this.call(310, { rfIdx, apdu });
    if (reply.retval !== 1 || reply.data.length < 4) {
      throw new RfDockError('reply', `the APDU did not reach the card on reader slot ${rfIdx}`, reply);
    }
    const sw = reply.data.slice(-4);
    return { sw: parseInt(sw.slice(0, 2), 16) + 256 * parseInt(sw.slice(2), 16), data: reply.data.slice(0, -4) };
  }

  // --- CPU cards (ISO 14443-4)

  // Activates the card with `uid` (ISO 14443-4 on ISO 14443-A), or whichever answers; resolves
  // with its UID.
  async activateCpu(rfIdx, uid = undefined) {
    const reply = uid === undefined ? await this.call(304, { rfIdx }) : await this.call(300, { rfIdx, uid });
    if (reply.retval !== 1) throw new RfDockError('reply', `no CPU card answers on reader slot ${rfIdx}`, reply);
    return uid ?? (await this.call(303, { rfIdx })).retval;
  }

  // An APDU by its parts, with secure messaging when `safe` is given ({ enc, mac, key }: a key object,
  // `provider: true` for one the keyProvider holds); rejects unless the card answers 90 00.
  async secureApdu(rfIdx, { cla = 0, ins, p1 = 0, p2 = 0, data = '', le = 0, safe = undefined }) {
    const fields = { rfIdx, cla, ins, p1, p2, lcData: data, le, incLe: le > 0 };
    if (safe) fields.safe = safe;
    const reply = await this.call(311, fields);
    if (reply.retval !== SW_OK) throw cardFailure(311, reply);
    return reply.data;
  }

  // --- page tags (NFC Forum type 2: NTAG21x and the like)

  // Selects the tag with `uid`, else the selected one, else whichever answers; rejects when the
  // card that answers is not a page tag (its SAK says ISO 14443-4 or Mifare Classic).
  async selectTag(rfIdx, uid = undefined) {
    if (uid !== undefined) {
      const reply = await this.call(1100, { rfIdx, uid });
      if (reply.retval !== true) throw new RfDockError('reply', `no page tag ${uid} on reader slot ${rfIdx}`, reply);
      return { uid };
    }
    // The selected tag when it is still there (selected again by its UID), else whichever answers.
    if ((await this.call(1102, { rfIdx })).retval === true) {
      const selected = (await this.call(1103, { rfIdx })).retval;
      if ((await this.call(1100, { rfIdx, uid: selected })).retval === true) return { uid: selected };
    }
    const reply = await this.call(1104, { rfIdx });
    if (reply.retval !== true) throw new RfDockError('reply', `no page tag answers on reader slot ${rfIdx}`, reply);
    if ((reply.sak & 0x38) !== 0) {
      await this.call(1101, { rfIdx }).catch(() => {});
      throw new RfDockError('reply', `SAK ${reply.sak} is not a page tag (card ${reply.uid}): choose a tag by its UID`, reply);
    }
    return { uid: reply.uid, sak: reply.sak, atqa: reply.atqa };
  }

  // Reads `num` pages from `page` of the selected tag; resolves with their bytes as hex.
  async readPages(rfIdx, page, num) {
    const reply = await this.call(1106, { rfIdx, reSelect: true, page, num });
    if (reply.retval !== 4 * num) throw this.pageFailure(1106, reply);
    return reply.data;
  }

  // Writes whole pages (4 bytes each) from `page`; resolves with the bytes written.
  async writePages(rfIdx, page, data) {
    const num = Math.ceil(data.length / 8);
    const reply = await this.call(1107, { rfIdx, reSelect: true, page, num, data });
    if (reply.retval !== 4 * num) throw this.pageFailure(1107, reply);
    return reply.retval;
  }

  // The tag's GET_VERSION answer (VC readers).
  async tagVersion(rfIdx) {
    const reply = await this.call(1110, { rfIdx });
    if (reply.retval !== true) throw new RfDockError('reply', `the tag on reader slot ${rfIdx} did not give its version`, reply);
    return reply;
  }

  pageFailure(code, reply) {
    const why = reply.retval < 0 ? PAGE_STATUS[reply.retval] ?? `status ${reply.retval}` : `only ${reply.retval} bytes moved`;
    return new RfDockError('reply', `command ${code} failed: ${why}`, reply);
  }

  // The NDEF records on the slot's page tag, and writing them; in ndef.js, loaded beside this file.
  async readNdef(rfIdx, { uid = undefined } = {}) {
    return (await ndefModule()).readNdef(this, rfIdx, { uid });
  }

  async writeNdef(rfIdx, records, { uid = undefined } = {}) {
    return (await ndefModule()).writeNdef(this, rfIdx, records, { uid });
  }

  // --- e-purse (PBOC electronic deposit 1 and purse 2) of the active CPU card

  // Selects the purse application and verifies its PIN, as the purse commands need.
  async openPurse(rfIdx, { aid = 'A00000000386980701', pin, cpuId = 0 }) {
    const selected = await this.call(801, { rfIdx, cpuId, fid: 0, aid });
    if (selected.retval !== SW_OK) throw cardFailure(801, selected);
    if (pin !== undefined) {
      const verified = await this.call(803, { rfIdx, cpuId, id: 0, pin });
      if (verified.retval !== SW_OK) throw cardFailure(803, verified);
    }
  }

  // The balance in cents of purse 1 (deposit) or 2 (purse).
  async purseBalance(rfIdx, purse = 2, { cpuId = 0 } = {}) {
    const reply = await this.call(1006, { rfIdx, cpuId, type: purse });
    if (reply.retval !== SW_OK) throw cardFailure(1006, reply);
    return reply.money;
  }

  // A load (type 1 deposit, 2 purse) or purchase (5, 6) in two steps; resolves with the order data
  // of step two, whose Commit.tac the card gave. Rejects when the card's TAC is not the one foreseen.
  async purseTransaction(rfIdx, { type, keyId, key, keyTac = undefined, terminal, money, times = 0, cpuId = 0 }) {
    const request = { rfIdx, cpuId, type, id: keyId, key, orderData: { number: terminal, money, times } };
    if (keyTac) request.keyTac = keyTac;
    const first = await this.call(1008, request);
    if (first.retval !== SW_OK) throw cardFailure(1008, first);
    const second = await this.call(1009, { rfIdx, cpuId, orderData: first.orderData });
    if (second.retval !== SW_OK) throw cardFailure(1009, second);
    if (keyTac && second.orderData.Commit.tac !== first.orderData.REQ.tac) {
      throw new RfDockError('reply', 'the card took the transaction but its TAC is not the one the TAC key gives', second);
    }
    return second.orderData;
  }

  purseLoad(rfIdx, options) {
    return this.purseTransaction(rfIdx, { type: 2, ...options });
  }

  pursePurchase(rfIdx, options) {
    return this.purseTransaction(rfIdx, { type: 6, ...options });
  }

  // --- connection handling

  // Node before 22 has no global WebSocket: the 'ws' package stands in, found from this file.
  async webSocketClass() {
    if (this.WebSocketImpl) return this.WebSocketImpl;
    const name = 'ws';  // not a literal, so that bundlers of pages leave it alone
    let module;
    try {
      module = await import(name);
    } catch {
      throw new RfDockError('closed', "no WebSocket here: install the 'ws' package (npm install ws) or pass options.WebSocket");
    }
    this.WebSocketImpl = module.WebSocket ?? module.default;
    return this.WebSocketImpl;
  }

  async openSocket() {
    this.setState('connecting');
    let WebSocketImpl;
    try {
      WebSocketImpl = await this.webSocketClass();
    } catch (error) {
      this.setState('closed', error.message);
      throw error;
    }
    return new Promise((resolve, reject) => {
      let socket;
      try {
        socket = new WebSocketImpl(this.url);
      } catch (error) {
        this.setState('closed');
        reject(new RfDockError('closed', `cannot connect to ${this.url}: ${error.message}`));
        return;
      }
      this.socket = socket;
      let opened = false;
      socket.onopen = () => {
        opened = true;
        this.reconnectDelay = RECONNECT_MIN_MS;
        this.setState('open');
        resolve();
      };
      socket.onmessage = (message) => this.receive(message.data);
      socket.onerror = () => {};  // onclose follows and says what happened
      socket.onclose = (event) => {
        if (this.socket !== socket) return;
        const why = event && event.code ? `connection closed (${event.code})` : 'connection closed';
        this.dropSocket(why);
        if (!opened) reject(new RfDockError('closed', `cannot connect to ${this.url}`));
        this.scheduleReconnect();
      };
    });
  }

  dropSocket(why) {
    const wasOpen = this.state === 'open';
    this.loggedIn = false;
    if (this.socket) {
      this.socket.onopen = this.socket.onmessage = this.socket.onclose = null;
      this.socket = null;
    }
    for (const ack of [...this.pending.keys()]) {
      this.settle(ack, null, new RfDockError('closed', `${why} before the reply arrived`));
    }
    this.setState('closed', why);
    if (wasOpen) this.dispatchEvent(new RfDockEvent('close', { reason: why }));
  }

  scheduleReconnect() {
    if (!this.wantOpen || !this.reconnect || this.reconnectTimer) return;
    const delay = this.reconnectDelay;
    this.reconnectDelay = Math.min(this.reconnectDelay * 2, RECONNECT_MAX_MS);
    this.reconnectTimer = setTimeout(async () => {
      this.reconnectTimer = null;
      try {
        await this.openSocket();
      } catch {
        this.scheduleReconnect();  // usually done already by the socket's close handler
        return;
      }
      try {
        if (this.credentials) await this.login(this.credentials.user, this.credentials.pass);
      } catch (error) {
        this.dispatchEvent(new RfDockEvent('error', error));
        return;
      }
      // The service keeps readers and finders per connection: the page has to set them up again.
      this.dispatchEvent(new RfDockEvent('reconnected'));
    }, delay);
  }

  setState(state, reason = '') {
    if (this.state === state) return;
    this.state = state;
    this.dispatchEvent(new RfDockEvent('state', { state, reason }));
  }

  // --- incoming messages

  receive(text) {
    let message;
    try {
      message = JSON.parse(typeof text === 'string' ? text : String(text));
    } catch {
      this.dispatchEvent(new RfDockEvent('error', new RfDockError('protocol', 'unreadable message')));
      return;
    }
    if (message === null || typeof message !== 'object') return;
    if (message.imp === 0) {
      this.answerProvider(message);
      return;
    }
    if (hasOwn(message, 'evt')) {
      const name = EVENT_NAMES[message.evt];
      if (name) this.dispatchEvent(new RfDockEvent(name, message));
      this.dispatchEvent(new RfDockEvent('event', message));
      return;
    }
    if (typeof message.ack === 'string') this.settle(message.ack, message, null);
  }

  settle(ack, reply, error) {
    const entry = this.pending.get(ack);
    if (!entry) return;
    this.pending.delete(ack);
    clearTimeout(entry.timer);
    entry.stopListening?.();
    if (error) entry.reject(error);
    else entry.resolve(reply);
  }

  // A key-provider request: answered by options.keyProvider, or at once with an empty answer so the
  // service fails the card command now instead of after its 10 s wait.
  async answerProvider(request) {
    let answer = { retval: 0x006f, data: '' };  // SW 6F 00, SW1 in the low byte
    if (this.keyProvider) {
      try {
        const result = await this.keyProvider(request);
        if (result && typeof result.retval === 'number') {
          answer = { retval: result.retval, data: typeof result.data === 'string' ? result.data : '' };
        }
      } catch (error) {
        this.dispatchEvent(new RfDockEvent('error', error));
      }
    }
    if (this.state !== 'open') return;
    try {
      this.socket.send(JSON.stringify({ imp: 0, ack: request.ack, ...answer }));
    } catch {
      // The connection is going; the service times the request out.
    }
  }
}

export default RfDock;
