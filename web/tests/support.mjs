// What the browser tests share: the built page served on 127.0.0.1, Debian's
// chromium emulating a phone, touches through the DevTools protocol, the
// game's state and UI boxes, screenshots and pixel probes.
import { chromium } from 'playwright-core';
import { mkdtempSync, mkdirSync, rmSync, writeFileSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { inflateSync } from 'node:zlib';
import { execFileSync } from 'node:child_process';
import { serve } from '../serve.mjs';

export const repo = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
export const site = join(repo, 'build', 'web');
const shots = join(repo, 'build', 'web-tests');

/// The phones the tests emulate: CSS size and device pixel ratio.
export const phones = {
  '360x640@2': { width: 360, height: 640, deviceScaleFactor: 2 },
  '390x844@3': { width: 390, height: 844, deviceScaleFactor: 3 },
};

function chromiumPath() {
  for (const name of ['chromium', 'chromium-browser']) {
    try {
      return execFileSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' }).trim();
    } catch {}
  }
  throw new Error('chromium is not installed (scripts/setup --web installs it)');
}

/// Serves the site and opens a fresh browser profile emulating `phone`.
/// Collects the page's console lines and errors, and the server's answers
/// (`served`: {path, status}); `close()` ends it all.
export async function openPhone(phoneName, { initScript } = {}) {
  if (!existsSync(join(site, 'index.html'))) throw new Error(`${site}/index.html is missing: run scripts/web first`);
  const phone = phones[phoneName];
  const server = await serve(site, 0);
  // Every answer the server gave: {path, status}.
  const served = [];
  server.on('request', (request, response) => response.on('finish', () =>
    served.push({ path: new URL(request.url, 'http://127.0.0.1').pathname, status: response.statusCode })));
  const profile = mkdtempSync(join(tmpdir(), 'gravflow-browser-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: chromiumPath(),
    headless: true,
    args: ['--disable-gpu', '--enable-unsafe-swiftshader', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync', '--disable-quic'],
    viewport: { width: phone.width, height: phone.height },
    deviceScaleFactor: phone.deviceScaleFactor,
    isMobile: true,
    hasTouch: true,
  });
  if (initScript) await context.addInitScript(initScript);
  const page = context.pages()[0] || (await context.newPage());
  const console = [];
  page.on('console', (m) => console.push({ type: m.type(), text: m.text() }));
  page.on('pageerror', (e) => console.push({ type: 'pageerror', text: e.message }));
  const cdp = await context.newCDPSession(page);
  const url = `http://127.0.0.1:${server.address().port}/`;
  const folder = join(shots, phoneName.replace('@', '-dpr'));
  mkdirSync(folder, { recursive: true });
  return {
    page, context, cdp, url, console, served, phone, folder,
    async close() {
      await context.close();
      await new Promise((resolve) => server.close(resolve));
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

/// The game's state (see gravflow_state in apps/gravflow/WebMain.cpp); null before it runs.
export async function state(page) {
  return page.evaluate(() => {
    if (!window.Module || !Module.calledRun) return null;
    return JSON.parse(Module.ccall('gravflow_state', 'string', [], []));
  });
}

/// Waits until `predicate(state)` holds; fails with the last state seen.
export async function waitState(page, predicate, what, timeoutMs = 60000) {
  const end = Date.now() + timeoutMs;
  let last = null;
  while (Date.now() < end) {
    last = await state(page).catch(() => null);
    if (last && predicate(last)) return last;
    await page.waitForTimeout(50);
  }
  throw new Error(`timed out waiting for ${what}; last state ${JSON.stringify(last)}`);
}

/// Where a UI element is drawn, in CSS pixels: {active, left, top, right, bottom, x, y (centre)}.
export async function uiBox(page, path) {
  const found = await page.evaluate((p) => JSON.parse(Module.ccall('gravflow_ui_box', 'string', ['string'], [p])), path);
  if (!found) throw new Error(`no UI element ${path}`);
  const { width, height } = page.viewportSize();
  const [l, t, r, b] = found.box;
  return { active: found.active, left: l * width, top: t * height, right: r * width, bottom: b * height,
           x: (l + r) / 2 * width, y: (t + b) / 2 * height };
}

// ------------------------------------------------------------ touches

const point = (x, y) => [{ x, y, id: 0, radiusX: 4, radiusY: 4, force: 1 }];
export async function touchDown(cdp, x, y) { await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: point(x, y) }); }
export async function touchMove(cdp, x, y) { await cdp.send('Input.dispatchTouchEvent', { type: 'touchMove', touchPoints: point(x, y) }); }
export async function touchUp(cdp) { await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] }); }

/// A finger moving from (x, y0) to (x, y1) in `steps` moves, one every 16 ms.
export async function drag(page, cdp, x, y0, y1, steps = 12) {
  for (let i = 1; i <= steps; ++i) {
    await touchMove(cdp, x, y0 + (y1 - y0) * i / steps);
    await page.waitForTimeout(16);
  }
}

/// Makes the page look hidden (true) or shown (false) to its scripts, as
/// another tab or the phone's home screen would; the browser keeps drawing.
export async function setHidden(page, hidden) {
  await page.evaluate((h) => {
    Object.defineProperty(document, 'hidden', { configurable: true, get: () => h });
    Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => (h ? 'hidden' : 'visible') });
    document.dispatchEvent(new Event('visibilitychange'));
  }, hidden);
}

export async function tap(page, cdp, x, y) {
  await touchDown(cdp, x, y);
  await page.waitForTimeout(120);
  await touchUp(cdp);
}

/// Taps the middle of a UI element once it is drawn.
export async function tapUi(page, cdp, path) {
  const box = await uiBox(page, path);
  if (!box.active) throw new Error(`${path} is not shown`);
  await tap(page, cdp, box.x, box.y);
}

// ------------------------------------------------------------ pictures

/// A screenshot kept in build/web-tests/<phone>/<name>.png and decoded for probes.
export async function shot(phone, name) {
  const png = await phone.page.screenshot();
  writeFileSync(join(phone.folder, name + '.png'), png);
  return decodePng(png);
}

/// Decodes the 8-bit, non-interlaced RGB(A) PNGs the browser writes.
export function decodePng(png) {
  let at = 8;
  let width = 0, height = 0, channels = 0;
  const data = [];
  while (at < png.length) {
    const length = png.readUInt32BE(at);
    const type = png.toString('latin1', at + 4, at + 8);
    const body = png.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      if (body[8] !== 8 || body[12] !== 0 || (body[9] !== 2 && body[9] !== 6)) throw new Error('unexpected PNG format');
      channels = body[9] === 6 ? 4 : 3;
    } else if (type === 'IDAT') {
      data.push(body);
    }
    at += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(data));
  const stride = width * channels;
  const pixels = Buffer.alloc(height * stride);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; ++x) {
      const a = x >= channels ? pixels[y * stride + x - channels] : 0;
      const b = y > 0 ? pixels[(y - 1) * stride + x] : 0;
      const c = x >= channels && y > 0 ? pixels[(y - 1) * stride + x - channels] : 0;
      const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
      const predictor = [0, a, b, (a + b) >> 1, pa <= pb && pa <= pc ? a : pb <= pc ? b : c][filter];
      pixels[y * stride + x] = (line[x] + predictor) & 255;
    }
  }
  return {
    width, height,
    /// [r, g, b] at CSS pixel (x, y) of a page shot at `scale` device pixels per CSS pixel.
    at(x, y, scale = 1) {
      const px = Math.min(width - 1, Math.max(0, Math.round(x * scale)));
      const py = Math.min(height - 1, Math.max(0, Math.round(y * scale)));
      const i = py * stride + px * channels;
      return [pixels[i], pixels[i + 1], pixels[i + 2]];
    },
  };
}

export const luma = ([r, g, b]) => 0.299 * r + 0.587 * g + 0.114 * b;
export const distance = (p, q) => Math.hypot(p[0] - q[0], p[1] - q[1], p[2] - q[2]);

/// Mean colour difference of two shots over a CSS rectangle, sampled every 4 CSS pixels.
export function difference(a, b, scale, { left, top, right, bottom }) {
  let sum = 0, n = 0;
  for (let y = top; y < bottom; y += 4) {
    for (let x = left; x < right; x += 4) {
      sum += distance(a.at(x, y, scale), b.at(x, y, scale));
      ++n;
    }
  }
  return n ? sum / n : 0;
}
