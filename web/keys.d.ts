// Types of keys.js: a key provider for rfdock.js with DES and 3DES in plain JavaScript.

import type { ProviderAnswer, ProviderRequest } from './rfdock.js';

/** Status words the provider answers with, SW1 in the low byte. */
export const PROVIDER_STATUS: Readonly<{
  /** 90 00 */
  ok: number;
  /** 67 00: data not in whole blocks, not hex, or an IV that is not 8 bytes */
  wrongLength: number;
  /** 6A 86: a request type the provider does not know */
  badParameters: number;
  /** 6A 88: no key for the request's param */
  keyNotFound: number;
}>;

/**
 * A keyProvider for RfDock that holds its keys: `keys` maps a key object's `param` (hex, "" for a
 * key object without one) to its secret key, 8, 16 or 24 bytes of hex. For development and tests;
 * a production page forwards the requests to its back end instead.
 */
export function softKeyProvider(keys: Record<string, string>): (request: ProviderRequest) => Promise<ProviderAnswer>;
export default softKeyProvider;

/** DES (8-byte key) or 3DES EDE (16 or 24 bytes), ECB, whole 8-byte blocks. */
export function encryptEcb(key: Uint8Array, data: Uint8Array): Uint8Array;
export function decryptEcb(key: Uint8Array, data: Uint8Array): Uint8Array;
/** ISO/IEC 9797-1 MAC algorithm 3 with padding method 2 (plain CBC-MAC with an 8-byte key); 8 bytes. */
export function retailMac(key: Uint8Array, iv: Uint8Array, data: Uint8Array): Uint8Array;
/** The single-DES TAC key: the halves of a 16-byte key XORed; other keys as they are. */
export function tacKey(key: Uint8Array): Uint8Array;
export function fromHex(hex: string): Uint8Array;
export function toHex(bytes: Uint8Array): string;
