// Finishes the page in build/web after the WebAssembly build: copies the page
// shell, writes the build's version and file list into the page and the
// service worker, and reports the download's size, compressed as a web server
// sends it (gzip), file by file.
//   node web/build-site.mjs SITE_FOLDER
import { createHash } from 'node:crypto';
import { readFileSync, writeFileSync, readdirSync, statSync, copyFileSync } from 'node:fs';
import { join, relative, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { gzipSync, brotliCompressSync, constants } from 'node:zlib';

const site = process.argv[2];
if (!site) {
  console.error('usage: node web/build-site.mjs SITE_FOLDER');
  process.exit(2);
}
const page = join(dirname(fileURLToPath(import.meta.url)), 'page');
const game = ['gravflow.js', 'gravflow.wasm', 'gravflow.data'];
for (const name of game) {
  try {
    statSync(join(site, name));
  } catch {
    console.error(`build-site: ${join(site, name)} is missing (build the web preset first)`);
    process.exit(1);
  }
}
for (const name of ['manifest.webmanifest']) copyFileSync(join(page, name), join(site, name));

function listFiles(folder) {
  return readdirSync(folder, { withFileTypes: true }).flatMap((entry) => {
    const path = join(folder, entry.name);
    return entry.isDirectory() ? listFiles(path) : [relative(site, path)];
  });
}

// The version is a hash of everything the page loads, so any change makes a new cache.
const served = [...game, 'manifest.webmanifest', ...listFiles(join(site, 'icons'))].sort();
const hash = createHash('sha256');
for (const name of [...served, 'shell']) hash.update(name === 'shell' ? readFileSync(join(page, 'index.html')) : readFileSync(join(site, name)));
hash.update(readFileSync(join(page, 'sw.js')));
const version = hash.digest('hex').slice(0, 12);

const sizes = Object.fromEntries(game.map((n) => [n, statSync(join(site, n)).size]));
const inject = (text, value) => text.replace(/\/\*GRAVFLOW_BUILD\*\/.*?\/\*END\*\//s, '/*GRAVFLOW_BUILD*/' + JSON.stringify(value) + '/*END*/');
writeFileSync(join(site, 'index.html'), inject(readFileSync(join(page, 'index.html'), 'utf8'), { version, sizes }));
const cached = ['./', ...served];
writeFileSync(join(site, 'sw.js'), inject(readFileSync(join(page, 'sw.js'), 'utf8'), { version, files: cached }));

// What a first visit downloads, each file once (the page's downloads fill the service worker's cache).
const rows = ['index.html', 'sw.js', ...served].map((name) => {
  const bytes = readFileSync(join(site, name));
  return {
    name,
    bytes: bytes.length,
    gzip: gzipSync(bytes, { level: 9 }).length,
    brotli: brotliCompressSync(bytes, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length,
  };
});
const total = rows.reduce((t, r) => ({ bytes: t.bytes + r.bytes, gzip: t.gzip + r.gzip, brotli: t.brotli + r.brotli }), { bytes: 0, gzip: 0, brotli: 0 });
const kb = (n) => (n / 1024).toFixed(1).padStart(8) + ' KB';
const lines = [`gravflow web build ${version}`, `${'file'.padEnd(24)}${'raw'.padStart(11)}${'gzip'.padStart(11)}${'brotli'.padStart(11)}`];
for (const r of rows) lines.push(`${r.name.padEnd(24)}${kb(r.bytes)}${kb(r.gzip)}${kb(r.brotli)}`);
lines.push(`${'total'.padEnd(24)}${kb(total.bytes)}${kb(total.gzip)}${kb(total.brotli)}`);
const limit = 2 * 1024 * 1024;
lines.push(total.gzip <= limit ? `within the 2 MB limit (gzip)` : `OVER the 2 MB limit (gzip)`);
writeFileSync(join(site, '..', 'web-size.json'), JSON.stringify({ version, files: rows, total, limit }, null, 2) + '\n');
console.log(lines.join('\n'));
if (total.gzip > limit) process.exit(1);
