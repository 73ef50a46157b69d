// web/keys.js: DES and 3DES against published vectors, its retail MAC against node's own cipher,
// and softKeyProvider answering the service for a secured write and read and an e-purse load on a
// simulated CPU card.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { createCipheriv } from 'node:crypto';
import WebSocket from 'ws';

import { RfDock } from '../../web/rfdock.js';
import { decryptEcb, encryptEcb, fromHex, retailMac, softKeyProvider, tacKey, toHex } from '../../web/keys.js';
import { startService } from './service.mjs';

describe('DES and 3DES', () => {
  const vectors = [
    // FIPS 81, appendix B (ECB mode): "Now is the time for all "
    { name: 'FIPS 81 ECB', key: '0123456789ABCDEF', plain: '4E6F77206973207468652074696D6520666F7220616C6C20',
      cipher: '3FA40E8A984D48156A271787AB8883F9893D51EC4B563B53' },
    // The classic worked example of FIPS 46 (key 133457799BBCDFF1)
    { name: 'FIPS 46 worked example', key: '133457799BBCDFF1', plain: '0123456789ABCDEF', cipher: '85E813540F0AB405' },
    // NIST SP 800-67, three-key TDEA example: "The qufck brown fox jump"
    { name: 'SP 800-67 three keys', key: '0123456789ABCDEF23456789ABCDEF01456789ABCDEF0123',
      plain: '54686520717566636B2062726F776E20666F78206A756D70', cipher: 'A826FD8CE53B855FCCE21C8112256FE668D5C05DD9B6B900' },
    // Two-key TDEA is three-key with K3 = K1
    { name: 'two keys as three', key: '0123456789ABCDEF23456789ABCDEF01',
      plain: '54686520717566636B2062726F776E20666F78206A756D70',
      cipher: toHex(encryptEcb(fromHex('0123456789ABCDEF23456789ABCDEF010123456789ABCDEF'),
        fromHex('54686520717566636B2062726F776E20666F78206A756D70'))) },
  ];
  for (const v of vectors) {
    test(v.name, () => {
      assert.equal(toHex(encryptEcb(fromHex(v.key), fromHex(v.plain))), v.cipher);
      assert.equal(toHex(decryptEcb(fromHex(v.key), fromHex(v.cipher))), v.plain);
    });
  }

  test('keys and data of the wrong length are refused', () => {
    assert.throws(() => encryptEcb(fromHex('0123456789ABCD'), new Uint8Array(8)), RangeError);
    assert.throws(() => encryptEcb(fromHex('0123456789ABCDEF'), new Uint8Array(7)), RangeError);
  });
});

// The retail MAC with node's 3DES (single DES as three equal keys, which OpenSSL 3 allows).
function referenceMac(key, iv, data) {
  const padded = Buffer.concat([data, Buffer.from([0x80]), Buffer.alloc(7 - (data.length % 8))]);
  const k1 = key.subarray(0, 8);
  const cbc = createCipheriv('des-ede3-cbc', Buffer.concat([k1, k1, k1]), iv.length ? iv : Buffer.alloc(8));
  cbc.setAutoPadding(false);
  const chained = cbc.update(padded.subarray(0, padded.length - 8));
  const chain = chained.length ? chained.subarray(chained.length - 8) : (iv.length ? iv : Buffer.alloc(8));
  const last = Buffer.from(padded.subarray(padded.length - 8).map((b, i) => b ^ chain[i]));
  const ede = key.length === 8 ? Buffer.concat([key, key, key]) : Buffer.concat([key, key.subarray(0, 8)]);
  return createCipheriv('des-ede3-ecb', ede, null).setAutoPadding(false).update(last);
}

describe('retail MAC', () => {
  const key16 = Buffer.from('0123456789ABCDEFFEDCBA9876543210', 'hex');
  const key8 = key16.subarray(0, 8);
  const iv = Buffer.from('1122334455667788', 'hex');
  for (const length of [0, 1, 7, 8, 9, 24, 63]) {
    const data = Buffer.from(Array.from({ length }, (_, i) => (i * 37 + 11) & 0xff));
    test(`${length} bytes`, () => {
      assert.equal(toHex(retailMac(key16, iv, data)), referenceMac(key16, iv, data).toString('hex').toUpperCase());
      assert.equal(toHex(retailMac(key8, new Uint8Array(0), data)),
        referenceMac(key8, Buffer.alloc(0), data).toString('hex').toUpperCase());
    });
  }
});

describe('softKeyProvider answers', () => {
  const provider = softKeyProvider({
    '01': '404142434445464748494A4B4C4D4E4F', '': '0123456789ABCDEF', 'AB': '0123456789ABCDEF',
  });
  const cases = [
    { name: 'encrypt', request: { type: 0, param: '01', iv: '', data: '0011223344556677' },
      retval: 0x0090, data: toHex(encryptEcb(fromHex('404142434445464748494A4B4C4D4E4F'), fromHex('0011223344556677'))) },
    { name: 'decrypt with the empty param', request: { type: 1, param: '', iv: '', data: '3FA40E8A984D4815' },
      retval: 0x0090, data: '4E6F772069732074' },
    { name: 'MAC', request: { type: 2, param: '01', iv: '0102030405060708', data: '04B0830004' },
      retval: 0x0090,
      data: toHex(retailMac(fromHex('404142434445464748494A4B4C4D4E4F'), fromHex('0102030405060708'), fromHex('04B0830004'))) },
    { name: 'TAC MAC (halves XORed)', request: { type: 3, param: '01', iv: '', data: '00' }, retval: 0x0090,
      data: toHex(retailMac(tacKey(fromHex('404142434445464748494A4B4C4D4E4F')), new Uint8Array(0), fromHex('00'))) },
    { name: 'param in lower case', request: { type: 1, param: 'ab', iv: '', data: '3FA40E8A984D4815' },
      retval: 0x0090, data: '4E6F772069732074' },
    { name: 'no key for the param', request: { type: 0, param: '02', iv: '', data: '0011223344556677' }, retval: 0x886a },
    { name: 'data not whole blocks', request: { type: 0, param: '01', iv: '', data: '00112233' }, retval: 0x0067 },
    { name: 'no data to encrypt', request: { type: 1, param: '01', iv: '', data: '' }, retval: 0x0067 },
    { name: 'data not hex', request: { type: 2, param: '01', iv: '', data: 'zz' }, retval: 0x0067 },
    { name: 'IV not 8 bytes', request: { type: 2, param: '01', iv: '0102', data: '00' }, retval: 0x0067 },
    { name: 'an unknown type', request: { type: 9, param: '01', iv: '', data: '00' }, retval: 0x866a },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      const answer = await provider({ imp: 0, ack: 1, alg: 2, ...c.request });
      assert.equal(answer.retval, c.retval);
      if (c.data !== undefined) assert.equal(answer.data, c.data);
      if (c.retval !== 0x0090) assert.equal(answer.data, '');
    });
  }

  test('a key of the wrong length is refused when the provider is made', () => {
    assert.throws(() => softKeyProvider({ '01': '0011' }), RangeError);
    assert.throws(() => softKeyProvider({ '01': 'not hex' }), TypeError);
  });
});

describe('softKeyProvider with the simulated CPU card', () => {
  const UID = '04112233445566';
  const SM_KEY = '606162636465666768696A6B6C6D6E6F';
  const LOAD_KEY = '909192939495969798999A9B9C9D9E9F';
  const TAC_KEY = 'C0C1C2C3C4C5C6C70F1E2D3C4B5A6978';
  const PURSE_AID = 'A00000000386980701';
  let service;
  let dock;
  before(async () => {
    service = await startService('rfdock-sim');
    assert.equal(await service.placeOnly(5, { kind: 'cpu', uid: UID }), 201);
    dock = new RfDock({
      url: service.url, WebSocket, keyProvider: softKeyProvider({ '': SM_KEY, 'AA01': LOAD_KEY, 'AA02': TAC_KEY }),
    });
    await dock.connect();
    await dock.login(service.user, service.pass);
    await dock.openReader(0, 5);
    assert.equal((await dock.call(300, { rfIdx: 0, uid: UID })).retval, 1);
  });
  after(async () => {
    dock?.close();
    await service?.stop();
  });

  test('a secured UPDATE and READ BINARY', async () => {
    assert.equal((await dock.call(310, { rfIdx: 0, apdu: '00A4040008F05246444F434B01' })).retval, 1);
    const safe = { enc: true, mac: true, key: { alg: 2, param: '', provider: true } };
    const binary = (ins, lcData, le) => ({ rfIdx: 0, cla: 0, ins, p1: 0x84, p2: 0, lcData, le, incLe: le > 0, safe });
    const written = '00112233445566778899AABBCCDDEEFF';
    assert.equal((await dock.call(311, binary(0xd6, written, 0))).retval, 0x0090);
    const read = await dock.call(311, binary(0xb0, '', 16));
    assert.equal(read.retval, 0x0090);
    assert.equal(read.data, written);
  });

  test("the provider's status for a key it does not hold becomes the command's", async () => {
    assert.equal((await dock.call(310, { rfIdx: 0, apdu: '00A4040008F05246444F434B01' })).retval, 1);
    const safe = { enc: true, mac: true, key: { alg: 2, param: '0B', provider: true } };
    const read = await dock.call(311, { rfIdx: 0, cla: 0, ins: 0xb0, p1: 0x84, p2: 0, lcData: '', le: 16, incLe: true, safe });
    assert.equal(read.retval, 0x886a);
    assert.equal(read.data, '');
  });

  test('an e-purse load with MAC1, MAC2 and the TAC from the page', async () => {
    await dock.openPurse(0, { aid: PURSE_AID, pin: '888888' });
    const before = await dock.purseBalance(0, 2);
    const order = await dock.purseLoad(0, {
      keyId: 1,
      key: { alg: 2, param: 'AA01', provider: true },
      keyTac: { alg: 2, param: 'AA02', provider: true }, // the helper checks the card's TAC against it
      terminal: '112233445566',
      money: 500,
    });
    assert.equal(order.REQ.newBalance, before + 500);
    assert.equal(await dock.purseBalance(0, 2), before + 500);
    const error = await dock.pursePurchase(0, {
      keyId: 1, key: { alg: 2, param: 'AA01', provider: true }, terminal: '112233445566', money: 100,
    }).catch((e) => e);
    assert.equal(error.kind, 'reply', 'a purchase under the load key: the card refuses its MAC1');
    assert.match(error.message, /^command 100[89] failed: /);
  });
});
