// A reader pulled out of rfdock-sim while a page uses it, and plugged back in: commands fail at
// once instead of hanging, the service goes on, and opening the slot again makes the reader usable
// without a restart. A connection that asked for reader events is told of both, and of the changed
// devices, and its slot works again without opening it.

import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import WebSocket from 'ws';

import { RfDock } from '../../web/rfdock.js';
import { startService } from './service.mjs';

let service;
before(async () => {
  service = await startService('rfdock-sim');
});
after(async () => {
  await service?.stop();
});

for (const type of [4, 2]) {
  test(`a type-${type} reader unplugged and plugged back in while the finder runs`, async (t) => {
    const sim = await (await fetch(`${service.httpUrl}/sim`)).json();
    const readerUrl = `${service.httpUrl}/sim/readers/${sim.readers.find((r) => r.type === type).id}`;
    const dock = new RfDock({ url: service.url, WebSocket });
    await dock.connect();
    await dock.login(service.user, service.pass);
    t.after(() => dock.close());
    await dock.call(100, { rfIdx: 0, devType: type });
    assert.equal((await dock.call(105, { rfIdx: 0, open: true })).retval, 1);
    await dock.call(113, { rfIdx: 0, enable: true, limit: 0 });
    await dock.call(117, { rfIdx: 0, ms: 0, evt: true, fixIdle: true });

    assert.equal((await fetch(`${readerUrl}/unplug`, { method: 'POST', headers: { 'Content-Type': 'application/json' } })).status, 204);
    const started = Date.now();
    assert.equal((await dock.call(111, { rfIdx: 0, ms: 10 })).retval, false);
    assert.equal((await dock.call(205, { rfIdx: 0 })).retval, false);
    assert.ok(Date.now() - started < 1500, `commands on an unplugged reader took ${Date.now() - started} ms`);
    assert.equal((await dock.call(1)).err, 0, 'the service goes on');

    assert.equal((await fetch(`${readerUrl}/plug`, { method: 'POST', headers: { 'Content-Type': 'application/json' } })).status, 204);
    assert.equal((await dock.call(105, { rfIdx: 0, open: true })).retval, 1);
    const selected = await dock.call(205, { rfIdx: 0 });
    assert.equal(selected.retval, true);
    assert.equal(selected.uid, sim.readers.find((r) => r.type === type).cards[0].uid);
  });
}

test('reader events: an open reader unplugged is lost, plugged back in it is back and works without 105', async (t) => {
  const type = 1;  // one the tests above leave alone, so no earlier connection still holds it
  const sim = await (await fetch(`${service.httpUrl}/sim`)).json();
  const reader = sim.readers.find((r) => r.type === type);
  const readerUrl = `${service.httpUrl}/sim/readers/${reader.id}`;
  const cable = (action) => fetch(`${readerUrl}/${action}`, { method: 'POST', headers: { 'Content-Type': 'application/json' } });
  const events = [];  // reader events and cards, in order
  const quietEvents = [];
  const dock = new RfDock({ url: service.url, WebSocket });
  const quiet = new RfDock({ url: service.url, WebSocket });  // never asks for reader events
  t.after(() => {
    dock.close();
    quiet.close();
  });
  dock.addEventListener('reader', (e) => events.push(e.detail));
  dock.addEventListener('card', (e) => events.push(...e.detail.retval.map((card) => ({ card: card.uid }))));
  quiet.addEventListener('event', (e) => quietEvents.push(e.detail));
  for (const d of [dock, quiet]) {
    await d.connect();
    await d.login(service.user, service.pass);
  }
  assert.equal(await dock.readerEvents(), true, 'rfdock-sim turns reader events on (121 answers retval true)');

  async function next(what, matches) {
    const from = events.length;
    for (const deadline = Date.now() + 5000; Date.now() < deadline; await new Promise((r) => setTimeout(r, 10))) {
      const found = events.slice(from).find(matches);
      if (found) return found;
    }
    assert.fail(`no ${what} within 5 s; events so far: ${JSON.stringify(events)}`);
  }
  const uid = reader.cards[0].uid;
  const card = () => next(`card ${uid}`, (e) => e.card === uid);

  await dock.call(100, { rfIdx: 0, devType: type });
  assert.equal((await dock.call(105, { rfIdx: 0, open: true })).retval, 1);
  await dock.call(113, { rfIdx: 0, enable: true, limit: 0 });
  let seen = card();
  await dock.call(117, { rfIdx: 0, ms: 0, evt: true, fixIdle: true });
  await seen;

  seen = Promise.all([next('lost', (e) => e.reason === 'lost'), next('devices', (e) => e.reason === 'devices')]);
  const pulled = Date.now();
  assert.equal((await cable('unplug')).status, 204);
  const [lost] = await seen;
  assert.ok(Date.now() - pulled < 1500, `the loss was told after ${Date.now() - pulled} ms`);
  assert.deepEqual(lost, { evt: 121, reason: 'lost', rfIdx: 0, devType: type });

  // Back: the finder goes on by itself and reports the card on the reader again.
  seen = Promise.all([next('back', (e) => e.reason === 'back'), next('devices', (e) => e.reason === 'devices'), card()]);
  assert.equal((await cable('plug')).status, 204);
  const [back] = await seen;
  assert.deepEqual(back, { evt: 121, reason: 'back', rfIdx: 0, devType: type });
  assert.equal((await dock.call(108, { rfIdx: 0 })).retval, true);
  assert.equal((await dock.call(111, { rfIdx: 0, ms: 10 })).retval, true);

  assert.deepEqual(quietEvents.filter((e) => e.evt === 121), [], 'a connection that did not ask gets no reader events');
});
