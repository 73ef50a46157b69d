// ndef.js: NDEF messages (NFC Data Exchange Format) and their place on NFC Forum Type 2 tags
// (NTAG21x and the like), for rfdock.js: records of type URI, Text and MIME in and out, the tag's
// capability container, and the TLV blocks of its data area with the lock and memory control areas
// the NDEF message has to step around.

const PAGE = 4;
const DATA_START = 16; // the data area starts at page 4
const CC_MAGIC = 0xe1;

// TLV tags of a Type 2 tag's data area.
const TLV_NULL = 0x00;
const TLV_LOCK_CONTROL = 0x01;
const TLV_MEMORY_CONTROL = 0x02;
const TLV_NDEF = 0x03;
const TLV_TERMINATOR = 0xfe;

// Type name formats of a record header.
export const TNF = Object.freeze({ empty: 0, wellKnown: 1, mime: 2, uri: 3, external: 4, unknown: 5, unchanged: 6 });

// URI identifier codes of the URI record type (their first byte of payload).
const URI_PREFIXES = [
  '', 'http://www.', 'https://www.', 'http://', 'https://', 'tel:', 'mailto:', 'ftp://anonymous:anonymous@',
  'ftp://ftp.', 'ftps://', 'sftp://', 'smb://', 'nfs://', 'ftp://', 'dav://', 'news:', 'telnet://', 'imap:',
  'rtsp://', 'urn:', 'pop:', 'sip:', 'sips:', 'tftp:', 'btspp://', 'btl2cap://', 'btgoep://', 'tcpobex://',
  'irdaobex://', 'file://', 'urn:epc:id:', 'urn:epc:tag:', 'urn:epc:pat:', 'urn:epc:raw:', 'urn:epc:', 'urn:nfc:',
];

const utf8 = new TextEncoder();
const fromUtf8 = new TextDecoder('utf-8', { fatal: false });

export class NdefError extends Error {
  constructor(message) {
    super(message);
    this.name = 'NdefError';
  }
}

// --- records

// A URI record; the longest known prefix is abbreviated to its code.
export function uriRecord(uri) {
  let code = 0;
  for (let i = 1; i < URI_PREFIXES.length; i++) {
    if (uri.startsWith(URI_PREFIXES[i]) && URI_PREFIXES[i].length > URI_PREFIXES[code].length) code = i;
  }
  const rest = utf8.encode(uri.slice(URI_PREFIXES[code].length));
  const payload = new Uint8Array(1 + rest.length);
  payload[0] = code;
  payload.set(rest, 1);
  return { tnf: TNF.wellKnown, type: 'U', payload };
}

// A Text record in UTF-8 with its IANA language code.
export function textRecord(text, lang = 'en') {
  const language = utf8.encode(lang);
  if (language.length > 63) throw new NdefError('a language code is at most 63 bytes');
  const body = utf8.encode(text);
  const payload = new Uint8Array(1 + language.length + body.length);
  payload[0] = language.length;
  payload.set(language, 1);
  payload.set(body, 1 + language.length);
  return { tnf: TNF.wellKnown, type: 'T', payload };
}

export function mimeRecord(mimeType, data) {
  return { tnf: TNF.mime, type: mimeType, payload: typeof data === 'string' ? utf8.encode(data) : Uint8Array.from(data) };
}

// What a record says, where its type is one this module knows: `uri`, or `text` and `lang`, or
// `mimeType`.
function describe(record) {
  const { tnf, type, payload } = record;
  if (tnf === TNF.wellKnown && type === 'U' && payload.length > 0) {
    return { ...record, uri: (URI_PREFIXES[payload[0]] ?? '') + fromUtf8.decode(payload.subarray(1)) };
  }
  if (tnf === TNF.wellKnown && type === 'T' && payload.length > 0) {
    const langLength = payload[0] & 0x3f;
    const utf16 = (payload[0] & 0x80) !== 0;
    const body = payload.subarray(1 + langLength);
    const text = utf16 ? new TextDecoder('utf-16be').decode(body) : fromUtf8.decode(body);
    return { ...record, lang: fromUtf8.decode(payload.subarray(1, 1 + langLength)), text };
  }
  if (tnf === TNF.mime) return { ...record, mimeType: type };
  return record;
}

// --- messages

// The bytes of an NDEF message holding `records` (each { tnf, type, id?, payload }).
export function encodeMessage(records) {
  if (records.length === 0) throw new NdefError('an NDEF message holds at least one record');
  const parts = records.map((record, index) => {
    const type = utf8.encode(record.type ?? '');
    const id = utf8.encode(record.id ?? '');
    const payload = record.payload ?? new Uint8Array(0);
    if (type.length > 255 || id.length > 255) throw new NdefError('a record type or id is at most 255 bytes');
    const short = payload.length < 256;
    const header = (index === 0 ? 0x80 : 0) | (index === records.length - 1 ? 0x40 : 0) | (short ? 0x10 : 0) |
      (id.length > 0 ? 0x08 : 0) | (record.tnf & 0x07);
    const head = [header, type.length];
    if (short) head.push(payload.length);
    else head.push((payload.length >>> 24) & 0xff, (payload.length >>> 16) & 0xff, (payload.length >>> 8) & 0xff, payload.length & 0xff);
    if (id.length > 0) head.push(id.length);
    return concat([Uint8Array.from(head), type, id, payload]);
  });
  return concat(parts);
}

// The records of an NDEF message; chunked records are joined into one.
export function decodeMessage(bytes) {
  const records = [];
  let at = 0;
  let chunked = null;
  while (at < bytes.length) {
    const need = (n) => {
      if (at + n > bytes.length) throw new NdefError('the NDEF message ends inside a record');
    };
    need(2);
    const header = bytes[at];
    const typeLength = bytes[at + 1];
    at += 2;
    const short = (header & 0x10) !== 0;
    need(short ? 1 : 4);
    const payloadLength = short ? bytes[at] : ((bytes[at] << 24) | (bytes[at + 1] << 16) | (bytes[at + 2] << 8) | bytes[at + 3]) >>> 0;
    at += short ? 1 : 4;
    let idLength = 0;
    if (header & 0x08) {
      need(1);
      idLength = bytes[at++];
    }
    need(typeLength + idLength + payloadLength);
    const type = fromUtf8.decode(bytes.subarray(at, at + typeLength));
    const id = fromUtf8.decode(bytes.subarray(at + typeLength, at + typeLength + idLength));
    const payload = bytes.slice(at + typeLength + idLength, at + typeLength + idLength + payloadLength);
    at += typeLength + idLength + payloadLength;
    const tnf = header & 0x07;
    if (chunked) {
      chunked.payload = concat([chunked.payload, payload]);
      if (!(header & 0x20)) {
        records.push(describe(chunked));
        chunked = null;
      }
    } else if (header & 0x20) {
      chunked = { tnf, type, id, payload };
    } else {
      records.push(describe({ tnf, type, id, payload }));
    }
    if (header & 0x40) break;
  }
  if (chunked) throw new NdefError('the NDEF message ends inside a chunked record');
  return records;
}

// --- a Type 2 tag's data area

// The capability container (page 3): the data area's size and whether it may be written.
export function readCapability(page3) {
  if (page3.length < 4 || page3[0] !== CC_MAGIC) {
    throw new NdefError('the tag holds no NDEF capability container (page 3 does not start with E1)');
  }
  return { version: page3[1], size: page3[2] * 8, readable: (page3[3] >> 4) === 0, writable: (page3[3] & 0x0f) === 0 };
}

// Byte ranges (offsets from page 0) that a lock or memory control TLV reserves.
function controlArea(value) {
  const pageAddress = value[0] >> 4;
  const byteOffset = value[0] & 0x0f;
  const bytesPerPage = 1 << (value[2] & 0x0f);
  const start = pageAddress * bytesPerPage + byteOffset;
  return { start, value, size: value[1] === 0 ? 256 : value[1] };
}

// The TLV blocks of a data area (bytes from page 4 on): the reserved areas, the NDEF message TLV's
// position, and the message. The reserved areas inside the data area are stepped over.
export function parseDataArea(area, capability) {
  const reserved = [];
  const view = makeView(area, reserved);
  let at = 0;
  let afterKept = 0; // a new NDEF message TLV goes after the TLVs that are kept
  const controls = [];
  while (at < view.length) {
    const tag = view.get(at);
    if (tag === TLV_NULL) {
      at += 1;
      continue;
    }
    if (tag === TLV_TERMINATOR) break;
    const { length, headerSize } = tlvLength(view, at + 1);
    const valueAt = at + 1 + headerSize;
    if (valueAt + length > view.length) throw new NdefError('a TLV runs past the end of the data area');
    if (tag === TLV_LOCK_CONTROL || tag === TLV_MEMORY_CONTROL) {
      const value = view.slice(valueAt, valueAt + 3);
      const area = controlArea(value);
      const bits = tag === TLV_LOCK_CONTROL;
      reserved.push({ start: area.start - DATA_START, end: area.start - DATA_START + (bits ? Math.ceil(area.size / 8) : area.size) });
      controls.push({ tag, value, at });
    } else if (tag === TLV_NDEF) {
      return { controls, reserved, ndefAt: at, message: view.slice(valueAt, valueAt + length), capacity: capability.size };
    }
    at = valueAt + length;
    afterKept = at;
  }
  return { controls, reserved, ndefAt: afterKept, message: null, capacity: capability.size };
}

// The bytes of the data area after the control TLVs it keeps: an NDEF message TLV with `message`
// and a terminator, written at `at` (a position of the view that steps over reserved bytes).
export function dataAreaWith(area, layout, message) {
  const reserved = layout.reserved;
  const view = makeView(area, reserved);
  const at = layout.ndefAt;
  const length = message.length < 0xff ? [message.length] : [0xff, message.length >> 8, message.length & 0xff];
  const tlv = [TLV_NDEF, ...length, ...message, TLV_TERMINATOR];
  if (message.length > 0xfffe || at + tlv.length - 1 > view.length) {
    throw new NdefError(`the message needs ${tlv.length} bytes from byte ${at} of a data area of ${view.length}`);
  }
  const out = Uint8Array.from(area);
  const write = makeView(out, reserved);
  // The terminator only where there is room for it.
  tlv.forEach((byte, i) => {
    if (at + i < write.length) write.set(at + i, byte);
  });
  return out;
}

function tlvLength(view, at) {
  if (at >= view.length) throw new NdefError('a TLV has no length');
  const first = view.get(at);
  if (first !== 0xff) return { length: first, headerSize: 1 };
  if (at + 2 >= view.length) throw new NdefError('a TLV has no length');
  return { length: (view.get(at + 1) << 8) | view.get(at + 2), headerSize: 3 };
}

// The bytes of `area` without the reserved ranges, addressed as one run.
function makeView(area, reserved) {
  const positions = () => {
    const list = [];
    for (let i = 0; i < area.length; i++) {
      if (!reserved.some((r) => i >= r.start && i < r.end)) list.push(i);
    }
    return list;
  };
  let map = positions();
  let seen = reserved.length;
  const index = (i) => {
    if (reserved.length !== seen) {
      map = positions();
      seen = reserved.length;
    }
    return map[i];
  };
  return {
    get length() {
      if (reserved.length !== seen) index(0);
      return map.length;
    },
    get: (i) => area[index(i)],
    set: (i, byte) => {
      area[index(i)] = byte;
    },
    slice: (from, to) => Uint8Array.from({ length: to - from }, (_, k) => area[index(from + k)]),
  };
}

function concat(parts) {
  const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const part of parts) {
    out.set(part, at);
    at += part.length;
  }
  return out;
}

// --- on a tag, through the service (page commands 1104, 1106, 1107)

const MAX_PAGES_PER_READ = 64;

function hexOf(bytes) {
  return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('').toUpperCase();
}

function bytesOf(hex) {
  return Uint8Array.from(hex.match(/../g) ?? [], (pair) => parseInt(pair, 16));
}

async function readPages(dock, rfIdx, page, count) {
  const out = new Uint8Array(count * PAGE);
  for (let done = 0; done < count; done += MAX_PAGES_PER_READ) {
    const num = Math.min(MAX_PAGES_PER_READ, count - done);
    const reply = await dock.call(1106, { rfIdx, reSelect: true, page: page + done, num });
    if (reply.retval !== num * PAGE) throw dock.pageFailure(1106, reply);
    out.set(bytesOf(reply.data).subarray(0, num * PAGE), done * PAGE);
  }
  return out;
}

async function tagLayout(dock, rfIdx, uid) {
  await dock.selectTag(rfIdx, uid);
  const capability = readCapability(await readPages(dock, rfIdx, 3, 1));
  if (!capability.readable) throw new NdefError('the tag does not allow NDEF reads (capability container byte 3)');
  const area = await readPages(dock, rfIdx, DATA_START / PAGE, Math.ceil(capability.size / PAGE));
  return { capability, area: area.subarray(0, capability.size) };
}

// The records on the slot's page tag (the one with `uid`, else the selected one, else whichever
// answers); [] when its data area holds no NDEF message.
export async function readNdef(dock, rfIdx, { uid = undefined } = {}) {
  const { capability, area } = await tagLayout(dock, rfIdx, uid);
  const layout = parseDataArea(area, capability);
  return layout.message ? decodeMessage(layout.message) : [];
}

// Writes `records` as the tag's NDEF message, after the lock and memory control TLVs it has;
// only the pages that change are written. Resolves with the number of bytes the TLV takes.
export async function writeNdef(dock, rfIdx, records, { uid = undefined } = {}) {
  const { capability, area } = await tagLayout(dock, rfIdx, uid);
  if (!capability.writable) throw new NdefError('the tag is read-only for NDEF (capability container byte 3)');
  const layout = parseDataArea(area, capability);
  const message = encodeMessage(records);
  const updated = dataAreaWith(area, layout, message);
  let first = -1;
  let last = -1;
  for (let i = 0; i < updated.length; i++) {
    if (updated[i] !== area[i]) {
      if (first < 0) first = i;
      last = i;
    }
  }
  if (first >= 0) {
    const fromPage = Math.floor(first / PAGE);
    const toPage = Math.floor(last / PAGE);
    const bytes = new Uint8Array((toPage - fromPage + 1) * PAGE);
    bytes.set(updated.subarray(fromPage * PAGE, (toPage + 1) * PAGE)); // the data area is whole pages
    const num = toPage - fromPage + 1;
    const reply = await dock.call(1107, { rfIdx, reSelect: true, page: DATA_START / PAGE + fromPage, num, data: hexOf(bytes) });
    if (reply.retval !== num * PAGE) throw dock.pageFailure(1107, reply);
  }
  return message.length + (message.length < 0xff ? 3 : 5);
}
