// The game logic's cost per frame in WebAssembly (node, the browser's engine)
// against the desktop build, side by side in one run. Each level is played by
// the bot once (the desktop game records its pointer events); then
// logic_bench, one program built both ways, replays that run and times the
// 120 frames around the moment with the most balls in play, inside the
// process (the level's loading is not timed). The two builds alternate, round
// after round; the medians and their ratio are printed with the machine's
// load before and after. By hand, after scripts/web:
//   cmake --build --preset release --target logic_bench gravflow
//   cmake --build --preset web --target logic_bench
//   node bench/web/logic.mjs [LEVEL,LEVEL,...] [ROUNDS]
// The default levels: 1 (light), 10 (typical) and 14 (the heaviest at its
// peak, the one bench_game's BM_HeaviestLevelAtPeak plays).
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';

const repo = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const [levelList = '1,10,14', rounds = '11'] = process.argv.slice(2);
const levels = levelList.split(',').map(Number);
if (levels.some((n) => !Number.isInteger(n) || n < 1) || !(Number(rounds) >= 1)) {
  console.error('usage: node bench/web/logic.mjs [LEVEL,LEVEL,...] [ROUNDS]');
  process.exit(2);
}
const dir = mkdtempSync(join(tmpdir(), 'gravflow-bench-'));
const assets = join(repo, 'assets');
const env = { ...process.env, GRAVFLOW_ASSETS: assets, GRAVFLOW_DATA_DIR: dir };
const run = (program, args) => execFileSync(program, args, { env, encoding: 'utf8', stdio: ['ignore', 'pipe', 'inherit'] });
const builds = {
  native: (args) => [join(repo, 'build', 'release', 'bench', 'web', 'logic_bench'), args],
  // Optimised code from the first frame (no baseline tier), as a page has
  // after its first seconds.
  wasm: (args) => [process.execPath, ['--no-experimental-fetch', '--no-liftoff', process.env.GRAVFLOW_WASM_BENCH ||
    join(repo, 'build', 'wasm', 'bench', 'web', 'logic_bench.js'), ...args]],
};
/// One process of `build` timing the window of `level` (found by the native build when `first` is unset).
const time = (build, level, input, repeats, first) =>
  JSON.parse(run(...builds[build]([assets, String(level), input, String(repeats), ...(first ? [String(first)] : [])])));

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const uptime = () => execFileSync('uptime', { encoding: 'utf8' }).trim();

console.log(`load before: ${uptime()}`);
console.log(`game logic per frame, the 120 frames around each level's busiest moment; median of ${rounds} interleaved rounds, ms`);
console.log('level  balls  frames       native      wasm   wasm/native');
for (const level of levels) {
  const input = join(dir, `level${level}.json`);
  run(join(repo, 'build', 'release', 'apps', 'gravflow', 'gravflow'), ['bot', '--level', String(level), '--record', input]);
  const peak = time('native', level, input, 1);
  const runs = { native: [], wasm: [] };
  for (let r = 0; r < Number(rounds); ++r)
    for (const build of r % 2 ? ['wasm', 'native'] : ['native', 'wasm'])
      runs[build].push(time(build, level, input, 3, peak.first).msPerFrame);
  const native = median(runs.native), wasm = median(runs.wasm);
  console.log(`${String(level).padEnd(7)}${String(peak.balls).padEnd(7)}${`${peak.first}-${peak.last}`.padEnd(11)}` +
    `${native.toFixed(4).padStart(8)}${wasm.toFixed(4).padStart(10)}${(wasm / native).toFixed(2).padStart(10)}x`);
}
console.log(`load after:  ${uptime()}`);
rmSync(dir, { recursive: true, force: true });
