// The web build (WebAssembly, run by node) and the desktop build play the
// same levels on the same scripted input and must end the same: outcome,
// balls in play and at the pipe, stage, gravity value and every analytics event.
// Without --report both print the report on stdout, and nothing else there.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { repo } from './support.mjs';

const native = join(repo, 'build', 'release', 'apps', 'gravflow', 'gravflow');
const wasm = join(repo, 'build', 'wasm', 'apps', 'gravflow', 'gravflow-node.js');

/// One headless run's report, from the desktop binary or the node build:
/// written to a file, or (`toStdout`) read from the program's standard output.
function play(build, level, script, frames, toStdout = false) {
  const dir = mkdtempSync(join(tmpdir(), 'gravflow-match-'));
  try {
    const report = join(dir, 'report.json');
    const args = ['--headless', '--level', String(level), '--input', join(repo, 'web', 'tests', 'data', script),
                  '--frames', String(frames), ...(toStdout ? [] : ['--report', report])];
    const env = { ...process.env, GRAVFLOW_ASSETS: join(repo, 'assets'), GRAVFLOW_DATA_DIR: dir };
    const options = { env, encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] };
    const out = build === 'native' ? execFileSync(native, args, options)
      : execFileSync(process.execPath, ['--no-experimental-fetch', wasm, ...args], options);
    return JSON.parse(toStdout ? out : readFileSync(report, 'utf8'));
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

const cases = [];
for (const level of [1, 2, 3]) {
  for (const script of ['sink.json', 'waver.json']) cases.push({ level, script, frames: 900 });
}
cases.push({ level: 1, script: 'sink.json', frames: 120 });  // mid-fall, balls still on their way
cases.push({ level: 2, script: 'sink.json', frames: 300, toStdout: true });  // the log's lines stay off stdout

test('both builds are there', () => {
  assert.ok(existsSync(native), `${native} is missing (cmake --build --preset release)`);
  assert.ok(existsSync(wasm), `${wasm} is missing (scripts/web)`);
});

for (const { level, script, frames, toStdout } of cases) {
  test(`level ${level}, ${script}, ${frames} frames${toStdout ? ', report on stdout' : ''}: the same result`, () => {
    const desktop = play('native', level, script, frames, toStdout);
    const web = play('wasm', level, script, frames, toStdout);
    assert.deepEqual(web, desktop);
    assert.ok(desktop.events.length >= 2, 'the run reported its start');
  });
}
