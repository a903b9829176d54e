// The development server: 127.0.0.1 only, files inside the site only, and
// WebAssembly with its MIME type.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, writeFileSync, mkdirSync, symlinkSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { request } from 'node:http';
import { serve } from '../serve.mjs';

let root, server;
before(async () => {
  root = mkdtempSync(join(tmpdir(), 'gravflow-serve-'));
  mkdirSync(join(root, 'site', 'icons'), { recursive: true });
  writeFileSync(join(root, 'site', 'index.html'), '<!doctype html>');
  writeFileSync(join(root, 'site', 'gravflow.wasm'), Buffer.from([0, 97, 115, 109]));
  writeFileSync(join(root, 'secret.txt'), 'outside the site');
  symlinkSync(join(root, 'secret.txt'), join(root, 'site', 'link.txt'));
  server = await serve(join(root, 'site'), 0);
});
after(() => {
  server.close();
  rmSync(root, { recursive: true, force: true });
});

/// The raw path goes out as written (no client-side normalising of "..").
function get(path, method = 'GET') {
  return new Promise((resolve, reject) => {
    const r = request({ host: '127.0.0.1', port: server.address().port, path, method }, (response) => {
      let body = '';
      response.on('data', (d) => (body += d));
      response.on('end', () => resolve({ status: response.statusCode, type: response.headers['content-type'], body }));
    });
    r.on('error', reject);
    r.end();
  });
}

test('listens on 127.0.0.1 only', () => {
  assert.equal(server.address().address, '127.0.0.1');
});

test('serves the page and WebAssembly with its MIME type', async () => {
  assert.equal((await get('/')).status, 200);
  const wasm = await get('/gravflow.wasm?v=1');
  assert.equal(wasm.status, 200);
  assert.equal(wasm.type, 'application/wasm');
});

test('nothing outside the site folder is served', async () => {
  for (const path of ['/../secret.txt', '/%2e%2e/secret.txt', '/icons/..%2f..%2fsecret.txt', '/link.txt', '/%00', '/icons', '/missing.js']) {
    const answer = await get(path);
    assert.ok(answer.status === 404 || answer.status === 400, `${path}: ${answer.status}`);
    assert.ok(!answer.body.includes('outside the site'), path);
  }
  assert.equal((await get('/', 'POST')).status, 405);
});
