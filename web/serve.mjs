// A small static server for the built page, for trying it on this machine:
// binds 127.0.0.1 only and serves only files inside the site folder.
//   node web/serve.mjs SITE_FOLDER [PORT]
import { createServer } from 'node:http';
import { createReadStream, realpathSync, statSync } from 'node:fs';
import { extname, join, sep } from 'node:path';

const types = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8', '.mjs': 'text/javascript; charset=utf-8',
  '.wasm': 'application/wasm', '.data': 'application/octet-stream', '.json': 'application/json',
  '.webmanifest': 'application/manifest+json', '.png': 'image/png', '.ico': 'image/x-icon', '.txt': 'text/plain; charset=utf-8',
};

/// Starts serving `siteFolder` on 127.0.0.1:`port` (0: any free port); resolves to the server.
export function serve(siteFolder, port = 0) {
  const root = realpathSync(siteFolder);
  const server = createServer((request, response) => {
    const fail = (code, text) => {
      response.writeHead(code, { 'content-type': 'text/plain; charset=utf-8' });
      response.end(text + '\n');
    };
    if (request.method !== 'GET' && request.method !== 'HEAD') return fail(405, 'only GET and HEAD');
    let path;
    try {
      path = decodeURIComponent(new URL(request.url, 'http://127.0.0.1').pathname);
    } catch {
      return fail(400, 'bad path');
    }
    if (path.includes('\0')) return fail(400, 'bad path');
    if (path.endsWith('/')) path += 'index.html';
    // Resolve links too: whatever the path says, the file must lie inside the site.
    let file;
    try {
      file = realpathSync(join(root, path));
    } catch {
      return fail(404, 'not found');
    }
    if (file !== root && !file.startsWith(root + sep)) return fail(404, 'not found');
    let stat;
    try {
      stat = statSync(file);
    } catch {
      return fail(404, 'not found');
    }
    if (!stat.isFile()) return fail(404, 'not found');
    // Always revalidated; a copy the browser holds already costs a 304, not the file.
    const etag = `"${stat.size.toString(16)}-${Math.floor(stat.mtimeMs).toString(16)}"`;
    if (request.headers['if-none-match'] === etag) {
      response.writeHead(304, { etag, 'cache-control': 'no-cache' });
      return response.end();
    }
    response.writeHead(200, {
      'content-type': types[extname(file)] || 'application/octet-stream',
      'content-length': stat.size,
      'cache-control': 'no-cache',
      etag,
    });
    if (request.method === 'HEAD') return response.end();
    createReadStream(file).pipe(response);
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => resolve(server));
  });
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const [site, portText = '8080'] = process.argv.slice(2);
  const port = Number(portText);
  if (!site || !Number.isInteger(port) || port < 0 || port > 65535) {
    console.error('usage: node web/serve.mjs SITE_FOLDER [PORT 0-65535]');
    process.exit(2);
  }
  serve(site, port).then((server) => {
    console.log(`serving ${site} on http://127.0.0.1:${server.address().port}/ (Ctrl+C stops)`);
  }, (e) => {
    console.error(`serve: cannot listen on 127.0.0.1:${port}: ${e.message}`);
    process.exit(1);
  });
}
