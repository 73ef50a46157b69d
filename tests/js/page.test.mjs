// The demo page in headless Chromium against rfdock-sim: list the readers on the machine; a second
// visit's finder sees the card the first one left halted; the README's
// tour (log in, open a simulated reader, find a card placed through the Simulator panel, select it,
// read and write its sector while the finder runs, cancel a long wait); the tag panel's pages and
// NDEF records of an NTAG placed on a VC reader; a narrow window; an open reader unplugged and
// plugged back in.

import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { tmpdir } from 'node:os';

import { startService } from './service.mjs';

const chromiumPath = process.env.CHROMIUM ?? '/usr/bin/chromium';
const haveChromium = existsSync(chromiumPath);

let service;
let browser;
before(async () => {
  if (!haveChromium) return;
  const { chromium } = await import('playwright-core');
  service = await startService('rfdock-sim');
  browser = await chromium.launch({ executablePath: chromiumPath, args: ['--no-sandbox'] });
});
after(async () => {
  await browser?.close();
  await service?.stop();
});

async function simReaderOfType(type) {
  const sim = await (await fetch(`${service.httpUrl}/sim`)).json();
  return sim.readers.find((r) => r.type === type);
}

async function logIn(page) {
  await page.goto(`${service.httpUrl}/`);
  await page.waitForSelector('#sim-panel:not([hidden])');
  await page.fill('input[name=pass]', service.pass);
  await page.click('#login-form button');
  await page.waitForSelector('body.logged-in');
}

test('the tag panel: a Mifare card is named as not a page tag, then an NTAG\'s pages and NDEF records', { skip: !haveChromium && 'no chromium' }, async () => {
  const page = await browser.newPage({ viewport: { width: 1100, height: 1300 } });
  const reader = await simReaderOfType(5);
  const cards = `${service.httpUrl}/sim/readers/${reader.id}/cards`;
  const place = (kind, uid) => fetch(cards, {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ kind, uid }),
  });
  await fetch(cards, { method: 'DELETE' });
  assert.equal((await place('mifare4k', '5A6B7C8D')).status, 201);

  await logIn(page);
  const kinds = await page.$$eval('#sim-kind option', (options) => options.map((o) => o.value));
  for (const kind of ['ntag213', 'ntag215', 'ntag216']) assert.ok(kinds.includes(kind), kind);

  await page.selectOption('#dev-type', '5');
  await page.click('button[data-action=create]');
  await page.click('button[data-action=open]');
  await page.waitForFunction(() => /, open\.$/.test(document.querySelector('#reader-state').textContent));
  await page.click('button[data-action=tag-select]');
  await page.waitForFunction(() => document.querySelector('#tag-state').textContent.includes('not a page tag'));
  assert.match(await page.textContent('#tag-state'), /^SAK 24 is not a page tag \(card 5A6B7C8D\): choose a tag by its UID$/);

  assert.equal((await place('ntag213', '04A1B2C3D4E5F6')).status, 201);
  await page.fill('#tag-uid', '04A1B2C3D4E5F6');
  await page.click('button[data-action=tag-select]');
  await page.waitForFunction(() => document.querySelector('#tag-state').textContent.includes('UID 04A1B2C3D4E5F6'));
  await page.click('button[data-action=tag-read]');
  await page.waitForFunction(() => document.querySelector('#tag-dump').textContent.includes('  7 '));
  const dump = await page.textContent('#tag-dump');
  assert.match(dump, /^ {2}0 {2}04 A1 B2 /m);       // UID0-2 and BCC0
  assert.match(dump, /^ {2}3 {2}E1 10 12 00$/m);    // the NTAG213's capability container

  // The NDEF tab writes a URI (after asking) and lists the tag's records.
  await page.click('[data-tab=tag-ndef]');
  await page.fill('#ndef-uri', 'https://example.org/desk');
  page.once('dialog', (dialog) => dialog.accept());
  await page.click('button[data-action=ndef-write-uri]');
  await page.waitForFunction(() => document.querySelector('#ndef-records tbody').textContent.includes('https://example.org/desk'));
  assert.match(await page.textContent('#tag-state'), /^URI written \(\d+ bytes\)\.$/);
  assert.equal(await page.textContent('#ndef-records tbody tr td:nth-child(2)'), 'well-known U');
  if (process.env.RFDOCK_NDEF_SCREENSHOT) {
    await page.locator('#tag-panel').screenshot({ path: process.env.RFDOCK_NDEF_SCREENSHOT });
  }
  await page.close();
});

test('the page fits a 420-pixel window and has an icon', { skip: !haveChromium && 'no chromium' }, async () => {
  const page = await browser.newPage({ viewport: { width: 420, height: 900 } });
  await logIn(page);
  const widths = await page.evaluate(() => [document.documentElement.scrollWidth, window.innerWidth]);
  assert.ok(widths[0] <= widths[1], `the page is ${widths[0]} px wide in a ${widths[1]} px window`);
  const icon = await fetch(`${service.httpUrl}/favicon.ico`);
  assert.equal(icon.status, 200);
  assert.equal(icon.headers.get('content-type'), 'image/x-icon');
  await page.close();
});

test('the page lists the simulated readers under "Readers on this machine"', { skip: !haveChromium && 'no chromium' }, async () => {
  const page = await browser.newPage();
  await page.goto(`${service.httpUrl}/`);
  await page.waitForFunction(() => document.querySelector('#devices tbody').childElementCount >= 6);
  const rows = await page.textContent('#devices tbody');
  for (const type of ['1 · VD HID', '3 · VC CH9326', '4 · VA HID', '6 · VB CH340', 'could be 2 · VB serial', 'could be 5 · VC serial']) {
    assert.ok(rows.includes(type), type);
  }
  assert.equal(await page.textContent('#device-advice'), '');  // every simulated reader may be opened
  await page.close();

  // /devices names a simulated USB reader by the number /sim gives it; no stray spaces in the ports.
  const survey = await (await fetch(`${service.httpUrl}/devices`)).json();
  const sim = await (await fetch(`${service.httpUrl}/sim`)).json();
  for (const device of survey.devices) {
    const reader = sim.readers.find((r) => `sim:${r.id}` === device.node);
    assert.equal(reader?.type, device.type, device.node);
  }
  for (const port of survey.ports) assert.equal(port.hardwareId, port.hardwareId.trim(), port.port);
});

test('an open reader unplugged shows as lost and its cards go; plugged back in it is back and finds them again',
  { skip: !haveChromium && 'no chromium' }, async (t) => {
    const reader = await simReaderOfType(3);  // a type no other test here opens
    const readerUrl = `${service.httpUrl}/sim/readers/${reader.id}`;
    const cable = (action) => fetch(`${readerUrl}/${action}`, { method: 'POST', headers: { 'Content-Type': 'application/json' } });
    await fetch(`${readerUrl}/cards`, { method: 'DELETE' });
    await fetch(`${readerUrl}/cards`, {
      method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ kind: 'mifare1k', uid: 'CAFE0003' }),
    });
    const page = await browser.newPage({ viewport: { width: 420, height: 900 } });
    t.after(async () => {
      await page.close();
      await cable('plug');
    });
    const text = (selector) => page.textContent(selector);
    const until = (what, condition, arg) => page.waitForFunction(condition, arg, { timeout: 5000 })
      .catch(async () => assert.fail(`${what}; the reader's line says "${await text('#reader-state')}"`));
    const node = `sim:${reader.id}`;
    await logIn(page);
    await page.selectOption('#dev-type', '3');
    await page.click('button[data-action=create]');
    await page.click('button[data-action=open]');
    await until('the reader did not open', () => /, open\.$/.test(document.querySelector('#reader-state').textContent));
    await page.click('button[data-action=find-start]');
    await until('the finder did not show the card', () => document.querySelector('#cards tbody').textContent.includes('CAFE0003'));
    await page.click('button[data-action=mf-select]');
    await until('the card was not selected', () => document.querySelector('#mf-card').textContent.startsWith('UID CAFE0003'));
    assert.ok((await text('#devices tbody')).includes(node));

    // No reload and no "Look again": the page hears of both from the service.
    assert.equal((await cable('unplug')).status, 204);
    await until('no lost reader shown', () => document.querySelector('#reader-state').textContent.includes('unplugged'));
    assert.equal(await text('#reader-state'), 'Slot 0: type 3 · VC CH9326 · simulated, reader unplugged — waiting for it to come back.');
    assert.equal(await text('#cards tbody'), '');
    assert.equal(await text('#mf-card'), 'No card selected.');
    await until('the readers list still has the unplugged one', (n) => !document.querySelector('#devices tbody').textContent.includes(n), node);

    assert.equal((await cable('plug')).status, 204);
    await until('no reader back shown', () => document.querySelector('#reader-state').textContent.includes('back'));
    assert.equal(await text('#reader-state'), 'Slot 0: type 3 · VC CH9326 · simulated, reader back, finding cards.');
    await until('the readers list lacks the reader plugged back in', (n) => document.querySelector('#devices tbody').textContent.includes(n), node);
    await until('the finder did not find the card again', () => document.querySelector('#cards tbody').textContent.includes('CAFE0003'));
    // The page sent no 105: the reader works as it is.
    await page.click('button[data-action=beep]');
    await until('the reader did not beep', () => document.querySelector('#reader-state').textContent === 'Beeped.');
    const widths = await page.evaluate(() => [document.documentElement.scrollWidth, window.innerWidth]);
    assert.ok(widths[0] <= widths[1], `the page is ${widths[0]} px wide in a ${widths[1]} px window`);
  });

// The README's tour, end to end, as a user clicks it.
// Opens slot 0 on the simulated type 4 reader; a session that just went may still hold it a moment.
async function openType4(page) {
  await page.selectOption('#dev-type', '4');
  await page.click('button[data-action=create]');
  for (let attempt = 0; attempt < 20; attempt++) {
    await page.click('button[data-action=open]');
    await page.waitForFunction(() => /, open\.$|in use/.test(document.querySelector('#reader-state').textContent));
    if (/, open\.$/.test(await page.textContent('#reader-state'))) return;
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
  assert.fail('the reader stayed in use by the earlier visit');
}

test('a second visit\'s finder shows the card the first visit\'s finder left halted', { skip: !haveChromium && 'no chromium' },
  async () => {
    const reader = await simReaderOfType(4);
    const cards = `${service.httpUrl}/sim/readers/${reader.id}/cards`;
    await fetch(cards, { method: 'DELETE' });
    const placed = await fetch(cards, {
      method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ kind: 'mifare1k', uid: 'CAFE0002' }),
    });
    assert.equal(placed.status, 201);
    for (const visit of [1, 2]) {
      const page = await browser.newPage();
      await logIn(page);
      await openType4(page);
      await page.click('button[data-action=find-start]');
      await page.waitForFunction(() => document.querySelector('#cards tbody').textContent.includes('CAFE0002'),
        null, { timeout: 10000 }).catch(() => assert.fail(`visit ${visit}: the finder did not show the card`));
      await page.close();
    }
    await fetch(cards, { method: 'DELETE' });
  });

test('the README tour: log in, open, find a placed card, select, read, write with confirmation', { skip: !haveChromium && 'no chromium' },
  async (t) => {
    const page = await browser.newPage({ viewport: { width: 1100, height: 1500 } });
    const reader = await simReaderOfType(4);
    await fetch(`${service.httpUrl}/sim/readers/${reader.id}/cards`, { method: 'DELETE' });

    const loadStart = Date.now();
    await page.goto(`${service.httpUrl}/`);
    await page.waitForSelector('#sim-panel:not([hidden])');

    // A wrong password is reported, not swallowed.
    await page.fill('input[name=pass]', 'wrong');
    await page.click('#login-form button');
    await page.waitForFunction(() => document.querySelector('#log').textContent.includes('Login refused'));
    // In English with the service's own text, on the login's line; the badge says not connected.
    assert.match(await page.textContent('#login-state'), /^Login refused: wrong user or password \(err 101: .+\)\.$/);
    await page.waitForFunction(() => document.querySelector('#connection').textContent === 'not connected');

    await page.fill('input[name=pass]', service.pass);
    await page.click('#login-form button');
    await page.waitForSelector('body.logged-in');

    // One numbering: the slot, with the reader's type and the simulated reader's name beside it.
    await page.selectOption('#dev-type', '4');
    await page.click('button[data-action=create]');
    await page.click('button[data-action=open]');
    await page.waitForFunction(() => /, open\.$/.test(document.querySelector('#reader-state').textContent));
    assert.equal(await page.textContent('#reader-state'), 'Slot 0: type 4 · VA HID · simulated, open.');
    await page.waitForFunction(() => document.querySelector('#sim-reader').selectedOptions[0]?.textContent.includes('slot 0'));
    assert.equal(await page.$eval('#sim-reader', (s) => s.value), String(reader.id));

    await page.click('button[data-action=find-start]');
    await page.waitForFunction(() => document.querySelector('#reader-state').textContent.includes('finding'));

    // Place the card through the Simulator panel, as the tour says.
    await page.selectOption('#sim-kind', 'mifare1k');
    await page.fill('#sim-uid', 'CAFE0001');
    const placedAt = Date.now();
    await page.click('button[data-action=sim-place]');
    await page.waitForFunction(() => document.querySelector('#cards tbody').textContent.includes('CAFE0001'));
    const seenAt = Date.now();
    t.diagnostic(`page load to first finder event: ${seenAt - loadStart} ms (card placed to event: ${seenAt - placedAt} ms)`);
    assert.match(await page.textContent('#sim-cards'), /type 4 · VA HID · slot 0: mifare1k CAFE0001/);

    // Select and read with the finder still running: the card stays the page's between the two.
    await page.click('button[data-action=mf-select]');
    await page.waitForFunction(() => document.querySelector('#mf-card').textContent.includes('UID CAFE0001'));
    await page.click('button[data-action=mf-read]');
    await page.waitForFunction(() => document.querySelector('#mf-dump').textContent.includes('access'));
    let dump = await page.textContent('#mf-dump');
    assert.match(dump, /^ {2}0 {2}CA FE 00 01 /m);  // the manufacturer block starts with the UID
    assert.match(dump, /000\|000\|000\|001/);       // transport access conditions

    // A write asks first: declined, nothing is sent; accepted, block 1 holds the data.
    const dialogs = [];
    const answerDialogs = (accept) => page.once('dialog', (dialog) => {
      dialogs.push(dialog.message());
      return accept ? dialog.accept() : dialog.dismiss();
    });
    answerDialogs(false);
    await page.click('button[data-action=mf-write]');
    await page.waitForFunction(() => !document.querySelector('button[data-action=mf-write]').disabled);
    assert.doesNotMatch(await page.textContent('#log'), /208 →/);
    answerDialogs(true);
    await page.click('button[data-action=mf-write]');
    await page.waitForFunction(() => document.querySelector('#mf-card').textContent === 'Block written.');
    assert.equal(dialogs.length, 2);
    assert.match(dialogs[0], /overwritten/);
    // The earlier dump is still on the page until the new read answers: wait for the new one.
    await page.$eval('#mf-dump', (dump) => { dump.textContent = ''; });
    await page.click('button[data-action=mf-read]');
    await page.waitForFunction(() => document.querySelector('#mf-dump').textContent.includes('access'));
    dump = await page.textContent('#mf-dump');
    assert.match(dump, /^ {2}1 {2}00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF$/m);

    // The state line follows the chosen slot.
    await page.selectOption('#rf-idx', '1');
    assert.equal(await page.textContent('#reader-state'), 'No reader created in this slot.');
    await page.selectOption('#rf-idx', '0');
    assert.match(await page.textContent('#reader-state'), /^Slot 0: finding cards/);

    const shot = process.env.RFDOCK_SCREENSHOT ?? join(tmpdir(), 'rfdock-demo-page.png');
    await page.evaluate(() => window.scrollTo(0, 0));  // the sticky header back at the top
    await page.screenshot({ path: shot, fullPage: true });

    // A failed read says why in English and leaves no earlier sector on the page.
    await page.fill('#mf-key', '000000000000');
    await page.click('button[data-action=mf-read]');
    await page.waitForFunction(() => document.querySelector('#mf-card').textContent.startsWith('Read failed'));
    assert.equal(await page.textContent('#mf-card'), 'Read failed: authentication failed (wrong key) (retval -5).');
    assert.equal(await page.textContent('#mf-dump'), '');
    await page.fill('#mf-key', 'FFFFFFFFFFFF');

    // Stopping the finder clears its list.
    await page.click('button[data-action=find-stop]');
    await page.waitForFunction(() => document.querySelector('#reader-state').textContent.includes('stopped'));
    assert.equal(await page.textContent('#cards tbody'), '');

    // A long wait shows in the header and can be cancelled: a finder in acknowledgement mode with no
    // card on the reader answers only when one comes.
    await fetch(`${service.httpUrl}/sim/readers/${reader.id}/cards`, { method: 'DELETE' });
    await page.fill('#console-input', '{ "code": 117, "rfIdx": 0, "ms": 100, "evt": false }');
    await page.click('button[data-action=console-send]');
    await page.waitForSelector('#busy:not([hidden])');
    assert.match(await page.textContent('#busy'), /command 117/);
    await page.click('#busy-cancel');
    await page.waitForSelector('#busy', { state: 'hidden' });
    assert.match(await page.textContent('#log'), /Cancelled: stopped waiting for the reply to command 117/);
    await page.fill('#console-input', '{ "code": 119, "rfIdx": 0 }');
    await page.click('button[data-action=console-send]');
    await page.waitForFunction(() => document.querySelector('#log').textContent.includes('→ {"code":119'));

    // A malformed card description is refused with a reason.
    const refused = await fetch(`${service.httpUrl}/sim/readers/${reader.id}/cards`, {
      method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ kind: 'mifare1k', uid: 'XYZ' }),
    });
    assert.equal(refused.status, 400);
    assert.match((await refused.json()).error, /hex/);

    // The service going away shows as a lost connection.
    await service.stop();
    await page.waitForFunction(() => document.querySelector('#connection').textContent !== 'connected');
    service = null;
  });
