// NDEF in web/ndef.js: records byte for byte as the NFC Forum record types lay them out, the TLV
// blocks of a Type 2 tag's data area (reserved areas stepped over), and readNdef/writeNdef on
// simulated NTAG213/215/216.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import WebSocket from 'ws';

import { RfDock } from '../../web/rfdock.js';
import {
  NdefError, TNF, dataAreaWith, decodeMessage, encodeMessage, mimeRecord, parseDataArea, readCapability, textRecord,
  uriRecord,
} from '../../web/ndef.js';
import { startService } from './service.mjs';

const hex = (bytes) => Buffer.from(bytes).toString('hex').toUpperCase();
const bytes = (text) => Uint8Array.from(Buffer.from(text.replace(/\s/g, ''), 'hex'));

describe('NDEF records', () => {
  const cases = [
    // URI record type: "http://www." abbreviated to 01
    { name: 'URI', records: [uriRecord('http://www.nfc.com')], bytes: 'D1 01 08 55 01 6E66632E636F6D' },
    { name: 'URI without a known prefix', records: [uriRecord('geo:47.3,8.5')], bytes: 'D1 01 0D 55 00 67656F3A34372E332C382E35' },
    { name: 'URI takes the longest prefix', records: [uriRecord('https://www.a.b')], bytes: 'D1 01 04 55 02 612E62' },
    // Text record type: status byte (UTF-8, language length 2), "en", the text
    { name: 'Text', records: [textRecord('Hello, world!')], bytes: 'D1 01 10 54 02 656E 48656C6C6F2C20776F726C6421' },
    { name: 'MIME', records: [mimeRecord('text/plain', 'hi')], bytes: 'D2 0A 02 746578742F706C61696E 6869' },
    { name: 'two records: begin and end flags', records: [uriRecord('tel:1'), textRecord('a', 'de')],
      bytes: '91 01 02 55 05 31  51 01 04 54 02 6465 61' },
  ];
  for (const c of cases) {
    test(c.name, () => {
      assert.equal(hex(encodeMessage(c.records)), c.bytes.replace(/\s/g, ''));
      const decoded = decodeMessage(encodeMessage(c.records));
      assert.deepEqual(decoded.map((r) => [r.tnf, r.type, hex(r.payload)]), c.records.map((r) => [r.tnf, r.type, hex(r.payload)]));
    });
  }

  test('what a record says', () => {
    const [uri, text, mime] = decodeMessage(encodeMessage([uriRecord('https://example.org/x'), textRecord('grüß', 'de'), mimeRecord('application/json', '{}')]));
    assert.equal(uri.uri, 'https://example.org/x');
    assert.deepEqual([text.text, text.lang], ['grüß', 'de']);
    assert.equal(mime.mimeType, 'application/json');
  });

  test('a payload of 256 bytes or more takes a four-byte length', () => {
    const record = mimeRecord('a/b', new Uint8Array(300).fill(7));
    const encoded = encodeMessage([record]);
    assert.equal(hex(encoded.subarray(0, 6)), 'C2' + '03' + '0000012C');
    assert.equal(decodeMessage(encoded)[0].payload.length, 300);
  });

  test('chunked records are joined', () => {
    // A MIME record in two chunks: CF set on the first, TNF "unchanged" on the second.
    const message = bytes('B2 03 02 612F62 0102  56 00 01 03');
    const [record] = decodeMessage(message);
    assert.equal(hex(record.payload), '010203');
  });

  const broken = [
    { name: 'a header alone', bytes: 'D1' },
    { name: 'a payload length past the end', bytes: 'D1 01 09 55 01 6E66632E636F6D' },
    { name: 'a long length cut short', bytes: 'C1 01 0000' },
    { name: 'a chunk without its end', bytes: 'B2 03 02 612F62 0102' },
  ];
  for (const c of broken) {
    test(`refused: ${c.name}`, () => assert.throws(() => decodeMessage(bytes(c.bytes)), NdefError));
  }
});

describe('a Type 2 data area', () => {
  const capability = readCapability(bytes('E1 10 06 00')); // 48 bytes

  test('the capability container', () => {
    assert.deepEqual(readCapability(bytes('E1 10 12 00')), { version: 0x10, size: 144, readable: true, writable: true });
    assert.equal(readCapability(bytes('E1 10 12 0F')).writable, false);
    assert.throws(() => readCapability(bytes('00 00 00 00')), /E1/);
  });

  test('an empty NDEF message as tags are delivered: 03 00 FE', () => {
    const area = new Uint8Array(48);
    area.set(bytes('03 00 FE'));
    const layout = parseDataArea(area, capability);
    assert.equal(hex(layout.message), '');
    assert.deepEqual(decodeMessage(layout.message), []);
  });

  test('a message written after NULL and lock control TLVs, stepping over the bytes they reserve', () => {
    // Lock control TLV: lock bits at byte 24 (page address 1 of 16 bytes, offset 8), 16 bits, i.e.
    // bytes 24 and 25 of the tag, which are bytes 8 and 9 of the data area.
    const area = new Uint8Array(48);
    area.set(bytes('00 01 03 18 10 44 03 00 FE'));
    area[8] = 0xaa;
    area[9] = 0xbb;
    const layout = parseDataArea(area, capability);
    assert.equal(layout.ndefAt, 6);
    const message = encodeMessage([uriRecord('http://www.nfc.com')]);
    const written = dataAreaWith(area, layout, message);
    assert.equal(hex(written.subarray(0, 8)), '000103181044030C');
    assert.equal(hex(written.subarray(8, 10)), 'AABB', 'the reserved bytes are left alone');
    assert.equal(hex(written.subarray(10, 22)), 'D101085501' + '6E66632E636F6D');
    assert.equal(written[22], 0xfe);
    assert.equal(hex(parseDataArea(written, capability).message), hex(message));
  });

  test('a message that does not fit is refused', () => {
    const area = new Uint8Array(48);
    const layout = parseDataArea(area, capability);
    assert.throws(() => dataAreaWith(area, layout, encodeMessage([mimeRecord('a/b', new Uint8Array(60))])), NdefError);
  });

  test('a TLV longer than the area is refused', () => {
    assert.throws(() => parseDataArea(bytes('03 40 D1'), capability), NdefError);
  });
});

describe('NDEF on simulated tags', () => {
  let service;
  let dock;
  before(async () => {
    service = await startService('rfdock-sim');
    dock = new RfDock({ url: service.url, WebSocket });
    await dock.connect();
    await dock.login(service.user, service.pass);
    await dock.openReader(0, 3);
  });
  after(async () => {
    dock?.close();
    await service?.stop();
  });

  async function place(kind, uid) {
    assert.equal(await service.placeOnly(3, { kind, uid }), 201);
  }

  const tags = [
    { kind: 'ntag213', uid: '04A1B2C3D4E580', capacity: 144 },
    { kind: 'ntag215', uid: '04A1B2C3D4E581', capacity: 496 },
    { kind: 'ntag216', uid: '04A1B2C3D4E582', capacity: 872 },
  ];
  for (const tag of tags) {
    test(`${tag.kind}: write, read back, byte for byte, and what does not fit`, async () => {
      await place(tag.kind, tag.uid);
      await dock.writeNdef(0, [uriRecord('http://www.nfc.com')]);
      assert.equal(await dock.readPages(0, 4, 4), '030CD101085501' + '6E66632E636F6D' + 'FE' + '00');

      const records = [uriRecord('https://example.org/card'), textRecord('on the desk', 'en')];
      await dock.writeNdef(0, records);
      const read = await dock.readNdef(0);
      assert.deepEqual(read.map((r) => r.uri ?? r.text), ['https://example.org/card', 'on the desk']);

      // The largest MIME payload that fits: the record (header, type length, payload length of 1 or
      // 4 bytes, type "a/b") in a TLV of 03 and a length of 1 or 3 bytes; a full area has no terminator.
      const fits = (n) => {
        const record = 2 + (n < 256 ? 1 : 4) + 3 + n;
        return record + (record < 255 ? 2 : 4) <= tag.capacity;
      };
      let largest = 0;
      while (fits(largest + 1)) largest += 1;
      await dock.writeNdef(0, [mimeRecord('a/b', new Uint8Array(largest).fill(0x5a))]);
      assert.equal((await dock.readNdef(0))[0].payload.length, largest);
      await assert.rejects(dock.writeNdef(0, [mimeRecord('a/b', new Uint8Array(largest + 1))]), NdefError);
      assert.equal((await dock.readNdef(0))[0].payload.length, largest, 'a refused write changes nothing');
    });
  }

  test('a Mifare Classic card is not taken for a page tag', async () => {
    await place('mifare4k', '11223344');
    const error = await dock.readNdef(0).catch((e) => e);
    assert.equal(error.kind, 'reply');
    assert.match(error.message, /SAK 24 is not a page tag/);
  });
});
