// Types of ndef.js: NDEF messages and their place on NFC Forum Type 2 tags.

import type { NdefRecord, NdefRecordInit, RfDock } from './rfdock.js';

export type { NdefRecord, NdefRecordInit };

/** Type name formats of a record header. */
export const TNF: Readonly<{
  empty: 0;
  wellKnown: 1;
  mime: 2;
  uri: 3;
  external: 4;
  unknown: 5;
  unchanged: 6;
}>;

export class NdefError extends Error {}

/** A URI record, its longest known prefix abbreviated. */
export function uriRecord(uri: string): NdefRecordInit;
/** A Text record in UTF-8 with its IANA language code (default "en"). */
export function textRecord(text: string, lang?: string): NdefRecordInit;
export function mimeRecord(mimeType: string, data: string | Uint8Array | number[]): NdefRecordInit;

export function encodeMessage(records: NdefRecordInit[]): Uint8Array;
export function decodeMessage(bytes: Uint8Array): NdefRecord[];

export interface Capability {
  version: number;
  /** Data area size in bytes. */
  size: number;
  readable: boolean;
  writable: boolean;
}

export interface DataAreaLayout {
  /** Byte ranges of the data area that lock and memory control TLVs reserve. */
  reserved: { start: number; end: number }[];
  /** Where the NDEF message TLV is, or where a new one goes (in the bytes left after the reserved ones). */
  ndefAt: number;
  /** The NDEF message, or null when the area holds none. */
  message: Uint8Array | null;
  capacity: number;
}

/** Page 3 of a Type 2 tag. */
export function readCapability(page3: Uint8Array): Capability;
export function parseDataArea(area: Uint8Array, capability: Capability): DataAreaLayout;
/** The data area with an NDEF message TLV holding `message` (and a terminator where it fits). */
export function dataAreaWith(area: Uint8Array, layout: DataAreaLayout, message: Uint8Array): Uint8Array;

export function readNdef(dock: RfDock, rfIdx: number, options?: { uid?: string }): Promise<NdefRecord[]>;
export function writeNdef(dock: RfDock, rfIdx: number, records: NdefRecordInit[], options?: { uid?: string }): Promise<number>;
