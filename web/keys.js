// keys.js: a key provider for rfdock.js that holds its keys in the page, with DES and 3DES in plain
// JavaScript (browsers' WebCrypto has no DES, and OpenSSL 3 in Node refuses single DES).
//
//   import { RfDock } from './rfdock.js';
//   import { softKeyProvider } from './keys.js';
//   const dock = new RfDock({ url, keyProvider: softKeyProvider({ '01': '404142434445464748494A4B4C4D4E4F' }) });
//
// Keys held in page code are for development and tests. A production page forwards each request
// to its own back end (request in, { retval, data } out), so that keys never reach the browser.

const BLOCK = 8;

// Status words as the service takes them: SW1 in the low byte.
export const PROVIDER_STATUS = Object.freeze({
  ok: 0x0090, // 90 00
  wrongLength: 0x0067, // 67 00: data not in whole blocks, or an IV that is not 8 bytes
  badParameters: 0x866a, // 6A 86: an unknown request type
  keyNotFound: 0x886a, // 6A 88: no key for this param
});

// --- DES (FIPS 46-3), on 32-bit halves

const PC1 = [
  57, 49, 41, 33, 25, 17, 9, 1, 58, 50, 42, 34, 26, 18, 10, 2, 59, 51, 43, 35, 27, 19, 11, 3, 60, 52, 44, 36,
  63, 55, 47, 39, 31, 23, 15, 7, 62, 54, 46, 38, 30, 22, 14, 6, 61, 53, 45, 37, 29, 21, 13, 5, 28, 20, 12, 4,
];
const PC2 = [
  14, 17, 11, 24, 1, 5, 3, 28, 15, 6, 21, 10, 23, 19, 12, 4, 26, 8, 16, 7, 27, 20, 13, 2,
  41, 52, 31, 37, 47, 55, 30, 40, 51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32,
];
const SHIFTS = [1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1];
const IP = [
  58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4, 62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
  57, 49, 41, 33, 25, 17, 9, 1, 59, 51, 43, 35, 27, 19, 11, 3, 61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7,
];
const FP = IP.map((_, i) => IP.indexOf(i + 1) + 1);
const E = [
  32, 1, 2, 3, 4, 5, 4, 5, 6, 7, 8, 9, 8, 9, 10, 11, 12, 13, 12, 13, 14, 15, 16, 17,
  16, 17, 18, 19, 20, 21, 20, 21, 22, 23, 24, 25, 24, 25, 26, 27, 28, 29, 28, 29, 30, 31, 32, 1,
];
const P = [16, 7, 20, 21, 29, 12, 28, 17, 1, 15, 23, 26, 5, 18, 31, 10, 2, 8, 24, 14, 32, 27, 3, 9, 19, 13, 30, 6, 22, 11, 4, 25];
const S = [
  [14, 4, 13, 1, 2, 15, 11, 8, 3, 10, 6, 12, 5, 9, 0, 7, 0, 15, 7, 4, 14, 2, 13, 1, 10, 6, 12, 11, 9, 5, 3, 8,
    4, 1, 14, 8, 13, 6, 2, 11, 15, 12, 9, 7, 3, 10, 5, 0, 15, 12, 8, 2, 4, 9, 1, 7, 5, 11, 3, 14, 10, 0, 6, 13],
  [15, 1, 8, 14, 6, 11, 3, 4, 9, 7, 2, 13, 12, 0, 5, 10, 3, 13, 4, 7, 15, 2, 8, 14, 12, 0, 1, 10, 6, 9, 11, 5,
    0, 14, 7, 11, 10, 4, 13, 1, 5, 8, 12, 6, 9, 3, 2, 15, 13, 8, 10, 1, 3, 15, 4, 2, 11, 6, 7, 12, 0, 5, 14, 9],
  [10, 0, 9, 14, 6, 3, 15, 5, 1, 13, 12, 7, 11, 4, 2, 8, 13, 7, 0, 9, 3, 4, 6, 10, 2, 8, 5, 14, 12, 11, 15, 1,
    13, 6, 4, 9, 8, 15, 3, 0, 11, 1, 2, 12, 5, 10, 14, 7, 1, 10, 13, 0, 6, 9, 8, 7, 4, 15, 14, 3, 11, 5, 2, 12],
  [7, 13, 14, 3, 0, 6, 9, 10, 1, 2, 8, 5, 11, 12, 4, 15, 13, 8, 11, 5, 6, 15, 0, 3, 4, 7, 2, 12, 1, 10, 14, 9,
    10, 6, 9, 0, 12, 11, 7, 13, 15, 1, 3, 14, 5, 2, 8, 4, 3, 15, 0, 6, 10, 1, 13, 8, 9, 4, 5, 11, 12, 7, 2, 14],
  [2, 12, 4, 1, 7, 10, 11, 6, 8, 5, 3, 15, 13, 0, 14, 9, 14, 11, 2, 12, 4, 7, 13, 1, 5, 0, 15, 10, 3, 9, 8, 6,
    4, 2, 1, 11, 10, 13, 7, 8, 15, 9, 12, 5, 6, 3, 0, 14, 11, 8, 12, 7, 1, 14, 2, 13, 6, 15, 0, 9, 10, 4, 5, 3],
  [12, 1, 10, 15, 9, 2, 6, 8, 0, 13, 3, 4, 14, 7, 5, 11, 10, 15, 4, 2, 7, 12, 9, 5, 6, 1, 13, 14, 0, 11, 3, 8,
    9, 14, 15, 5, 2, 8, 12, 3, 7, 0, 4, 10, 1, 13, 11, 6, 4, 3, 2, 12, 9, 5, 15, 10, 11, 14, 1, 7, 6, 0, 8, 13],
  [4, 11, 2, 14, 15, 0, 8, 13, 3, 12, 9, 7, 5, 10, 6, 1, 13, 0, 11, 7, 4, 9, 1, 10, 14, 3, 5, 12, 2, 15, 8, 6,
    1, 4, 11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5, 9, 2, 6, 11, 13, 8, 1, 4, 10, 7, 9, 5, 0, 15, 14, 2, 3, 12],
  [13, 2, 8, 4, 6, 15, 11, 1, 10, 9, 3, 14, 5, 0, 12, 7, 1, 15, 13, 8, 10, 3, 7, 4, 12, 5, 6, 11, 0, 14, 9, 2,
    7, 11, 4, 1, 9, 12, 14, 2, 0, 6, 10, 13, 15, 3, 5, 8, 2, 1, 14, 7, 4, 10, 8, 13, 15, 12, 9, 0, 3, 5, 6, 11],
];

// Bits are numbered from 1, the most significant first, as the standard's tables number them.
function toBits(bytes) {
  const bits = new Uint8Array(bytes.length * 8);
  for (let i = 0; i < bits.length; i++) bits[i] = (bytes[i >> 3] >> (7 - (i & 7))) & 1;
  return bits;
}

function fromBits(bits) {
  const bytes = new Uint8Array(bits.length / 8);
  for (let i = 0; i < bits.length; i++) bytes[i >> 3] |= bits[i] << (7 - (i & 7));
  return bytes;
}

function permute(bits, table) {
  return Uint8Array.from(table, (position) => bits[position - 1]);
}

// The 16 round keys of one 8-byte DES key (parity bits ignored), 48 bits each.
function roundKeys(key) {
  const cd = permute(toBits(key), PC1);
  let c = cd.slice(0, 28);
  let d = cd.slice(28);
  const keys = [];
  for (const shift of SHIFTS) {
    c = Uint8Array.from(c, (_, i) => c[(i + shift) % 28]);
    d = Uint8Array.from(d, (_, i) => d[(i + shift) % 28]);
    const joined = new Uint8Array(56);
    joined.set(c);
    joined.set(d, 28);
    keys.push(permute(joined, PC2));
  }
  return keys;
}

function feistel(right, roundKey) {
  const expanded = permute(right, E);
  const out = new Uint8Array(32);
  for (let box = 0; box < 8; box++) {
    const b = expanded.subarray(box * 6, box * 6 + 6).map((bit, i) => bit ^ roundKey[box * 6 + i]);
    const value = S[box][(b[0] << 5) | (b[5] << 4) | (b[1] << 3) | (b[2] << 2) | (b[3] << 1) | b[4]];
    for (let i = 0; i < 4; i++) out[box * 4 + i] = (value >> (3 - i)) & 1;
  }
  return permute(out, P);
}

function desBlock(keys, block, encrypt) {
  const bits = permute(toBits(block), IP);
  let left = bits.slice(0, 32);
  let right = bits.slice(32);
  for (let round = 0; round < 16; round++) {
    const f = feistel(right, keys[encrypt ? round : 15 - round]);
    [left, right] = [right, left.map((bit, i) => bit ^ f[i])];
  }
  const joined = new Uint8Array(64);
  joined.set(right);
  joined.set(left, 32);
  return fromBits(permute(joined, FP));
}

// --- DES, two-key and three-key 3DES (EDE), ECB

function keyParts(key) {
  if (![8, 16, 24].includes(key.length)) throw new RangeError('a DES key is 8, 16 or 24 bytes');
  const k1 = roundKeys(key.subarray(0, 8));
  if (key.length === 8) return [k1];
  const k2 = roundKeys(key.subarray(8, 16));
  return [k1, k2, key.length === 24 ? roundKeys(key.subarray(16, 24)) : k1];
}

function cryptBlock(parts, block, encrypt) {
  if (parts.length === 1) return desBlock(parts[0], block, encrypt);
  const [k1, k2, k3] = parts;
  if (encrypt) return desBlock(k3, desBlock(k2, desBlock(k1, block, true), false), true);
  return desBlock(k1, desBlock(k2, desBlock(k3, block, false), true), false);
}

function ecb(key, data, encrypt) {
  if (data.length % BLOCK !== 0) throw new RangeError('the data is not a whole number of 8-byte blocks');
  const parts = keyParts(key);
  const out = new Uint8Array(data.length);
  for (let at = 0; at < data.length; at += BLOCK) out.set(cryptBlock(parts, data.subarray(at, at + BLOCK), encrypt), at);
  return out;
}

// DES (8-byte key) or 3DES (16 or 24 bytes) in ECB mode over whole 8-byte blocks.
export function encryptEcb(key, data) {
  return ecb(key, data, true);
}

export function decryptEcb(key, data) {
  return ecb(key, data, false);
}

// ISO/IEC 9797-1 padding method 2 (80, then zeros to a whole block), single DES CBC under the key's
// first 8 bytes from `iv`, the last block under the whole key: MAC algorithm 3 (the retail MAC) with
// a 16-byte key, a plain CBC-MAC with an 8-byte one. Gives all 8 bytes; cards use the first 4.
export function retailMac(key, iv, data) {
  const padded = new Uint8Array(Math.floor(data.length / BLOCK + 1) * BLOCK);
  padded.set(data);
  padded[data.length] = 0x80;
  const single = roundKeys(key.subarray(0, 8));
  const whole = keyParts(key);
  let chain = iv.length === 0 ? new Uint8Array(BLOCK) : Uint8Array.from(iv);
  for (let at = 0; at < padded.length; at += BLOCK) {
    const input = chain.map((byte, i) => byte ^ padded[at + i]);
    chain = at + BLOCK < padded.length ? desBlock(single, input, true) : cryptBlock(whole, input, true);
  }
  return chain;
}

// The single-DES key of a TAC MAC: the two halves of a 16-byte key XORed (other keys as they are).
export function tacKey(key) {
  if (key.length !== 16) return key;
  return key.subarray(0, 8).map((byte, i) => byte ^ key[8 + i]);
}

// --- hex

export function fromHex(hex) {
  if (typeof hex !== 'string' || hex.length % 2 !== 0 || !/^[0-9a-fA-F]*$/.test(hex)) {
    throw new TypeError(`not hex: ${String(hex).slice(0, 40)}`);
  }
  return Uint8Array.from(hex.match(/../g) ?? [], (pair) => parseInt(pair, 16));
}

export function toHex(bytes) {
  return Array.from(bytes, (byte) => byte.toString(16).padStart(2, '0')).join('').toUpperCase();
}

// --- the provider

// A keyProvider for RfDock: `keys` maps a key object's `param` (hex, "" for none) to its secret key
// (8, 16 or 24 bytes of hex). Answers encrypt (type 0), decrypt (1), MAC (2) and TAC MAC (3).
export function softKeyProvider(keys) {
  const table = new Map();
  for (const [param, key] of Object.entries(keys)) {
    const bytes = fromHex(key);
    keyParts(bytes); // refuses a key of the wrong length now, not at the first request
    table.set(param.toUpperCase(), bytes);
  }
  return async (request) => {
    const key = table.get(String(request.param ?? '').toUpperCase());
    if (!key) return { retval: PROVIDER_STATUS.keyNotFound, data: '' };
    let data;
    let iv;
    try {
      data = fromHex(request.data ?? '');
      iv = fromHex(request.iv ?? '');
    } catch {
      return { retval: PROVIDER_STATUS.wrongLength, data: '' };
    }
    if (iv.length !== 0 && iv.length !== BLOCK) return { retval: PROVIDER_STATUS.wrongLength, data: '' };
    switch (request.type) {
      case 0:
      case 1:
        if (data.length === 0 || data.length % BLOCK !== 0) return { retval: PROVIDER_STATUS.wrongLength, data: '' };
        return { retval: PROVIDER_STATUS.ok, data: toHex(ecb(key, data, request.type === 0)) };
      case 2:
        return { retval: PROVIDER_STATUS.ok, data: toHex(retailMac(key, iv, data)) };
      case 3:
        return { retval: PROVIDER_STATUS.ok, data: toHex(retailMac(tacKey(key), iv, data)) };
      default:
        return { retval: PROVIDER_STATUS.badParameters, data: '' };
    }
  };
}

export default softKeyProvider;
