// The game logic's cost per frame in WebAssembly (node, the browser's engine)
// against the desktop build, side by side in one run: both play the same
// levels on the same input without rendering (--headless), alternating, and
// each reports the time its frame loop took ("headless: N frames in X ms").
// A run of FIRST frames is taken from a run of LAST frames, so what is left is
// the frames of play between them: the scene's reload at the level's start
// and the file reads cancel out. Prints the medians and their ratio. By hand,
// after scripts/web:
//   node bench/web/logic.mjs [FIRST] [LAST] [ROUNDS]
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';

const repo = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const [first = '60', last = '600', rounds = '15'] = process.argv.slice(2);
const dir = mkdtempSync(join(tmpdir(), 'gravflow-bench-'));
const env = { ...process.env, GRAVFLOW_ASSETS: join(repo, 'assets'), GRAVFLOW_DATA_DIR: dir };
const builds = {
  native: (args) => [join(repo, 'build', 'release', 'apps', 'gravflow', 'gravflow'), args],
  // Optimised code from the first frame (no baseline tier), as a page has
  // after its first seconds; a run of a few hundred milliseconds would
  // otherwise measure V8's baseline compiler more than the build.
  wasm: (args) => [process.execPath, ['--no-experimental-fetch', '--no-liftoff', process.env.GRAVFLOW_WASM_NODE ||
    join(repo, 'build', 'wasm', 'apps', 'gravflow', 'gravflow-node.js'), ...args]],
};

/// Milliseconds the frame loop of one headless run of `frames` frames took, as the run measured it.
function loopMs(build, level, script, frames) {
  const [program, args] = builds[build](['--headless', '--level', String(level), '--frames', String(frames),
    '--input', join(repo, 'web', 'tests', 'data', script), '--report', join(dir, 'report.json')]);
  const out = execFileSync(program, args, { env, encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
  const found = out.match(/headless: \d+ frames in ([\d.]+) ms/);
  if (!found) throw new Error(`${build}: no timing line in its output`);
  return Number(found[1]);
}
const msPerFrame = (build, level, script) =>
  (loopMs(build, level, script, last) - loopMs(build, level, script, first)) / (Number(last) - Number(first));

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
console.log(`game logic per frame of play (frames ${first} to ${last} at 60 Hz), median of ${rounds} runs, ms`);
console.log('level  input        native    wasm   wasm/native');
for (const [level, script] of [[1, 'sink.json'], [2, 'waver.json'], [3, 'waver.json']]) {
  const runs = { native: [], wasm: [] };
  for (let r = 0; r < Number(rounds); ++r)
    for (const build of r % 2 ? ['wasm', 'native'] : ['native', 'wasm']) runs[build].push(msPerFrame(build, level, script));
  const native = median(runs.native), wasm = median(runs.wasm);
  console.log(`${String(level).padEnd(7)}${script.padEnd(11)}${native.toFixed(4).padStart(8)}${wasm.toFixed(4).padStart(8)}${(wasm / native).toFixed(2).padStart(10)}x`);
}
rmSync(dir, { recursive: true, force: true });
