// The client as a user's Node project meets it, under Debian 12's own Node (18) and the installed
// one: the README's first card read in a folder `npm init -y` made, the packed package installed
// into such a folder and imported by name, and its typings checked from the installed package.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

import { startService } from './service.mjs';

const run = promisify(execFile);
const here = (path) => fileURLToPath(new URL(path, import.meta.url));
const webDir = here('../../web');
const readme = readFileSync(here('../../README.md'), 'utf8');
const projectVersion = /project\(rfdock VERSION ([0-9.]+)/.exec(readFileSync(here('../../CMakeLists.txt'), 'utf8'))[1];

// The installed node, and Debian 12's when it is another one.
const nodes = [{ name: `node ${process.version}`, path: process.execPath }];
if (process.env.RFDOCK_NODE18 && !process.version.startsWith('v18.')) {
  nodes.push({ name: 'Debian 12 node 18', path: process.env.RFDOCK_NODE18 });
}

// The code block of the README section that starts with `heading`, `lang` fenced.
function readmeBlock(heading, lang) {
  const section = readme.slice(readme.indexOf(heading));
  const fence = new RegExp('```' + lang + '\\n([\\s\\S]*?)\\n\\s*```');
  return fence.exec(section)[1].replace(/^ {3}/gm, '');
}

async function npm(cwd, ...args) {
  return run('npm', [...args, '--no-audit', '--no-fund', '--loglevel=error'], { cwd, timeout: 120000 });
}

describe('the client in a Node project', () => {
  let service;
  let folder;
  let tarball;
  before(async () => {
    service = await startService('rfdock-sim');
    folder = mkdtempSync(join(tmpdir(), 'rfdock-package-'));
    const packed = await npm(folder, 'pack', webDir, '--pack-destination', folder);
    tarball = join(folder, packed.stdout.trim().split('\n').pop());
  });
  after(async () => {
    rmSync(folder, { recursive: true, force: true });
    await service?.stop();
  });

  async function project(name) {
    const dir = join(folder, name);
    mkdirSync(dir);
    await npm(dir, 'init', '-y');
    return dir;
  }

  test('the package carries the client, its typings and the key provider, at the service version', async () => {
    assert.match(tarball, new RegExp(`rfdock-${projectVersion.replaceAll('.', '\\.')}\\.tgz$`));
    const { stdout } = await run('tar', ['-tzf', tarball]);
    assert.deepEqual(stdout.trim().split('\n').sort(),
      ['package/keys.d.ts', 'package/keys.js', 'package/ndef.d.ts', 'package/ndef.js', 'package/package.json',
        'package/rfdock.d.ts', 'package/rfdock.js']);
  });

  test("the README's first card read", async () => {
    const dir = await project('first-read');
    copyFileSync(join(webDir, 'rfdock.js'), join(dir, 'rfdock.mjs'));
    mkdirSync(join(dir, 'node_modules'));
    symlinkSync(here('./node_modules/ws'), join(dir, 'node_modules', 'ws'));
    const script = readmeBlock('## First card read', 'js').replace('ws://127.0.0.1:3080/', service.url);
    writeFileSync(join(dir, 'first-read.mjs'), script);
    for (const node of nodes) {
      const { stdout } = await run(node.path, ['first-read.mjs', service.pass], { cwd: dir, timeout: 30000 });
      assert.match(stdout, /^card 01020304$/m, node.name);
      assert.match(stdout, /^3 F{12}FF078069F{12}$/m, `${node.name}: the trailer, key A filled in`);
    }
  });

  test('installed from the tarball, imported by name', async () => {
    const dir = await project('by-name');
    await npm(dir, 'install', '--prefer-offline', tarball);
    assert.ok(readdirSync(join(dir, 'node_modules')).includes('ws'), 'ws comes with it');
    writeFileSync(join(dir, 'by-name.mjs'), `
      import { RfDock } from 'rfdock';
      import { softKeyProvider } from 'rfdock/keys';
      const dock = new RfDock({ url: process.argv[2], reconnect: false, keyProvider: softKeyProvider({}) });
      await dock.connect();
      await dock.login('public', process.argv[3]);
      console.log('reply', (await dock.call(1)).err);
      dock.close();
    `);
    // A CommonJS file of the same project reaches it with import().
    writeFileSync(join(dir, 'ndef.mjs'), `
      import { RfDock } from 'rfdock';
      import { uriRecord } from 'rfdock/ndef';
      console.log(typeof new RfDock({ url: 'ws://127.0.0.1:1/' }).readNdef, uriRecord('tel:1').type);
    `);
    writeFileSync(join(dir, 'from-commonjs.js'), `
      import('rfdock').then(({ RfDock }) => console.log(typeof RfDock));
    `);
    for (const node of nodes) {
      const byName = await run(node.path, ['by-name.mjs', service.url, service.pass], { cwd: dir, timeout: 30000 });
      assert.equal(byName.stdout.trim(), 'reply 0', node.name);
      const ndef = await run(node.path, ['ndef.mjs'], { cwd: dir, timeout: 30000 });
      assert.equal(ndef.stdout.trim(), 'function U', node.name);
      const fromCommonJs = await run(node.path, ['from-commonjs.js'], { cwd: dir, timeout: 30000 });
      assert.equal(fromCommonJs.stdout.trim(), 'function', node.name);
    }

    writeFileSync(join(dir, 'typed.mts'), `
      import { RfDock, type RfDockEvent, type CardEvent } from 'rfdock';
      import { softKeyProvider } from 'rfdock/keys';
      import { uriRecord } from 'rfdock/ndef';
      const dock = new RfDock({ url: 'ws://127.0.0.1:3080/', keyProvider: softKeyProvider({ '': '00'.repeat(16) }) });
      await dock.writeNdef(0, [uriRecord('https://example.org')]);
      const uris: (string | undefined)[] = (await dock.readNdef(0)).map((record) => record.uri);
      dock.addEventListener('card', (event: RfDockEvent<CardEvent>) => console.log(event.detail.retval.length));
      const sector = await dock.readSector(0, 1, 'FFFFFFFFFFFF');
      const first: string = sector.blocks[0];
      console.log(first, uris);
    `);
    await run(process.execPath, [here('./node_modules/typescript/bin/tsc'), '--strict', '--noEmit', '--target', 'es2022',
      '--module', 'nodenext', '--moduleResolution', 'nodenext', '--lib', 'es2022,dom', 'typed.mts'], { cwd: dir, timeout: 120000 })
      .catch((error) => assert.fail(`tsc: ${error.stdout}${error.stderr}`));
  });
});
