// The game on an emulated phone, played as a player would, state after state:
// start screen, tap to play, drags, a win through the pre-finish and win
// screens into level 2, reloads (one with the network off), a hidden page
// (the pause card waits for the player's return), landscape. Each state is a screenshot in build/web-tests/<phone>/ and is
// checked by pixel probes where its panels are.
// Waits are for states, not for times, so a slow machine only takes longer.
//   GRAVFLOW_PHONE=390x844@3 node --test web/tests/game.test.mjs
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  openPhone, state, waitState, uiBox, touchDown, touchUp, drag, tap, tapUi, shot, luma, distance, difference, setHidden,
} from './support.mjs';

const phoneName = process.env.GRAVFLOW_PHONE || '360x640@2';
let phone;
let page, cdp, scale, width, height;
const events = () => page.evaluate(() => window.analyticsEvents);
const vibrations = () => page.evaluate(() => window.vibrations);
// Colours of the scene (assets/scenes/game.json): the start screen's hint card
// is dark navy, win and pre-finish buttons are saturated, the sky is light.
const isLight = (p) => luma(p) > 170;

/// Turns the phone to landscape, checks that every button on screen stays
/// inside it and is drawn there, and turns it back. (Buttons slid off the
/// screen, as the pre-finish buttons are once used, are not on it.)
async function checkLandscape(name) {
  const onScreen = ([l, t, r, b]) => r > 0 && b > 0 && l < 1 && t < 1;
  const shown = (await state(page)).buttons.filter((b) => onScreen(b.box)).map((b) => b.name);
  await page.setViewportSize({ width: height, height: width });
  await page.waitForTimeout(500);
  const pic = await shot(phone, name);
  const size = await page.evaluate(() => [canvas.width, canvas.height]);
  assert.deepEqual(size, [height * scale, width * scale], 'the canvas follows the rotation');
  const turned = (await state(page)).buttons.filter((b) => shown.includes(b.name));
  assert.deepEqual(turned.map((b) => b.name), shown);
  for (const { name: button, box: [l, t, r, b] } of turned) {
    assert.ok(l >= 0 && t >= 0 && r <= 1 && b <= 1, `${button} stays on screen in landscape (${[l, t, r, b]})`);
    // Its middle, or the middles of its sides just inside (a round button's
    // rim): a light face with a light middle still shows against the sky.
    const sky = pic.at(2, (t + b) / 2 * width, scale);
    const probes = [[0.5, 0.5], [0.05, 0.5], [0.95, 0.5], [0.5, 0.05], [0.5, 0.95]];
    const drawn = probes.some(([u, v]) => distance(pic.at((l + (r - l) * u) * height, (t + (b - t) * v) * width, scale), sky) > 30);
    assert.ok(drawn, `${button} is drawn where it is laid out`);
  }
  await page.setViewportSize({ width, height });
  await page.waitForTimeout(500);
  return shown;
}

before(async () => {
  // The page's analytics hook, as a publisher's script would set it.
  phone = await openPhone(phoneName, {
    initScript: () => {
      window.analyticsEvents = [];
      window.gravflowAnalytics = (event) => window.analyticsEvents.push(event);
      // The phone's vibration, felt by the test instead.
      window.vibrations = [];
      navigator.vibrate = (pattern) => (window.vibrations.push(pattern), true);
    },
  });
  ({ page, cdp } = phone);
  scale = phone.phone.deviceScaleFactor;
  ({ width, height } = phone.phone);
  await page.goto(phone.url);
});

after(async () => {
  await phone?.close();
});

test('the start screen appears, drawn at CSS size times the pixel ratio', async () => {
  const s = await waitState(page, (s) => s.frames > 10, 'the first frames');
  assert.equal(s.outcome, 'ready');
  assert.equal(s.level, 1);
  const size = await page.evaluate(() => [canvas.width, canvas.height]);
  assert.deepEqual(size, [width * scale, height * scale]);
  const pic = await shot(phone, '01-start');
  const hint = await uiBox(page, 'HintCard');
  assert.ok(hint.active && hint.bottom <= height && hint.top >= 0, 'the hint card is on screen');
  assert.ok(luma(pic.at(hint.left + 12, hint.y, scale)) < 110, 'the hint card is drawn where it is laid out');
  assert.ok(isLight(pic.at(width / 2, 8, scale)), 'the sky is behind it');
  assert.ok(await page.evaluate(() => document.getElementById('cover').classList.contains('hidden')), 'the loading cover is gone');
});

test('a tap starts play and shows the level bar', async () => {
  await tap(page, cdp, width / 2, height * 0.45);
  const s = await waitState(page, (s) => s.outcome === 'playing', 'play');
  assert.equal(s.gravity, 1);
  await page.waitForTimeout(600);  // the bar slides in
  const pic = await shot(phone, '02-playing');
  const bar = await uiBox(page, 'LevelSlider');
  assert.ok(bar.active && bar.top >= 0);
  assert.ok(distance(pic.at(bar.x, bar.y, scale), pic.at(bar.x, bar.bottom + 30, scale)) > 40, 'the level bar stands out');
});

test('touch drags move the gravity value down and up, and the balls answer', async () => {
  const x = width / 2;
  const balls = { left: 0, top: height * 0.1, right: width, bottom: height * 0.7 };
  const beforeDrag = await shot(phone, '03-before-drag');
  await touchDown(cdp, x, height * 0.5);
  await drag(page, cdp, x, height * 0.5, height - 2);
  await page.waitForTimeout(700);
  const down = await state(page);
  assert.ok(down.gravity < -0.5, `dragging down sinks the balls (gravity ${down.gravity})`);
  const sunk = await shot(phone, '04-dragged-down');
  await drag(page, cdp, x, height - 2, 2);
  await page.waitForTimeout(300);
  const up = await state(page);
  await touchUp(cdp);
  assert.ok(up.gravity > down.gravity + 0.5, `dragging up lifts them (gravity ${down.gravity} -> ${up.gravity})`);
  assert.ok(difference(beforeDrag, sunk, scale, balls) > 3, 'pixels change where the balls are');
});

test('a scripted win reaches the pre-finish and win screens; NEXT starts level 2', async () => {
  // Press, drag to the bottom of the screen and hold: the balls sink through the course into the pipe.
  await touchDown(cdp, width / 2, height * 0.5);
  await drag(page, cdp, width / 2, height * 0.5, height - 2);
  await waitState(page, (s) => s.outcome === 'prefinish', 'the pre-finish screen', 90000);
  await touchUp(cdp);
  await page.waitForTimeout(900);  // the buttons slide in from the sides
  const pre = await shot(phone, '05-prefinish');
  const next = await uiBox(page, 'NextSlide/Face');
  assert.ok(next.active && next.left >= 0 && next.right <= width, 'CONTINUE is on screen');
  assert.ok(distance(pre.at(next.x, next.y, scale), pre.at(2, next.y, scale)) > 60, 'CONTINUE is drawn where it is laid out');

  await tapUi(page, cdp, 'NextSlide/Face');
  await waitState(page, (s) => s.outcome === 'won', 'the win screen');
  assert.deepEqual((await vibrations()).at(-1), [30, 60, 30, 60, 80], 'the win is felt');
  await page.waitForTimeout(900);
  const won = await shot(phone, '06-won');
  const card = await uiBox(page, 'WinCard');
  const button = await uiBox(page, 'WinButton/Face');
  assert.ok(card.active && button.active);
  assert.ok(isLight(won.at(card.x, card.top + (card.bottom - card.top) * 0.35, scale)), 'the win card is drawn');
  assert.ok(distance(won.at(button.x, button.y, scale), won.at(card.x, card.top + (card.bottom - card.top) * 0.35, scale)) > 40,
            'NEXT stands out on the card');
  assert.ok(luma(won.at(4, 4, scale)) < luma(pre.at(4, 4, scale)) - 20, 'the backdrop dims the whole screen, corners included');

  const turned = await checkLandscape('07-won-landscape');
  assert.deepEqual(turned, ['WinButton/Face']);

  await tapUi(page, cdp, 'WinButton/Face');
  const s = await waitState(page, (s) => s.level === 2, 'level 2');
  assert.equal(s.outcome, 'ready');
  await page.waitForTimeout(300);
  await shot(phone, '08-level2');
  const names = (await events()).map((e) => e.event + (e.missionID ? ' ' + e.missionID : ''));
  assert.deepEqual(names, ['Setup', 'MissionStarted 1', 'MissionComplete', 'MissionStarted 2']);
  const started = (await events()).at(-1);
  assert.deepEqual(started, { event: 'MissionStarted', missionID: 2, params: { 2: 2 } });
});

test('the first visit downloads each file once, the service worker included', async () => {
  await page.evaluate(() => navigator.serviceWorker.ready);
  const cacheCount = await page.evaluate(async () => (await caches.keys()).length);
  assert.equal(cacheCount, 1, 'one cache, of this build');
  const downloads = {};
  for (const { path, status } of phone.served) if (status === 200) downloads[path] = (downloads[path] || 0) + 1;
  for (const name of ['/', '/gravflow.js', '/gravflow.wasm', '/gravflow.data', '/sw.js', '/manifest.webmanifest'])
    assert.equal(downloads[name], 1, `${name} downloaded once (${JSON.stringify(downloads)})`);
  for (const [name, count] of Object.entries(downloads)) assert.equal(count, 1, `${name} downloaded once`);
});

test('a reload starts at level 2', async () => {
  await page.reload();
  const s = await waitState(page, (s) => s.frames > 10, 'the game after the reload');
  assert.equal(s.level, 2);
  assert.equal(s.outcome, 'ready');
  const pic = await shot(phone, '09-reloaded');
  const hint = await uiBox(page, 'HintCard');
  assert.ok(luma(pic.at(hint.left + 12, hint.y, scale)) < 110, 'the start screen is drawn');
});

test('a reload with the network off still starts', async () => {
  await page.evaluate(() => navigator.serviceWorker.ready);
  await page.waitForFunction(() => navigator.serviceWorker.controller !== null);
  await phone.context.setOffline(true);
  try {
    await page.reload();
    const s = await waitState(page, (s) => s.frames > 10, 'the game offline');
    assert.equal(s.level, 2);
    const pic = await shot(phone, '10-offline');
    const hint = await uiBox(page, 'HintCard');
    assert.ok(luma(pic.at(hint.left + 12, hint.y, scale)) < 110, 'the start screen is drawn offline');
  } finally {
    await phone.context.setOffline(false);
  }
});

test('turned to landscape while playing, every button stays on screen', async () => {
  // Untouched, the balls float: the level stays in play however slow the machine.
  await tap(page, cdp, width / 2, height * 0.45);
  await waitState(page, (s) => s.outcome === 'playing', 'play');
  await checkLandscape('11-playing-landscape');
  assert.equal((await state(page)).outcome, 'playing');
});

test('frame time in the browser (SwiftShader: correctness, not phone speed)', async (t) => {
  assert.equal((await state(page)).outcome, 'playing');
  await page.waitForTimeout(2200);  // a full second measured while playing
  const { frameTimes } = await state(page);
  assert.ok(frameTimes.cpuMs > 0 && frameTimes.intervalMs > 0);
  const line = `${phoneName}: ${frameTimes.cpuMs.toFixed(2)} ms CPU per frame (renderer ${frameTimes.renderMs.toFixed(2)} ms), ` +
               `${frameTimes.intervalMs.toFixed(1)} ms between frames`;
  writeFileSync(join(phone.folder, 'frame-times.json'), JSON.stringify(frameTimes, null, 2) + '\n');
  t.diagnostic(line);
});

test('a hidden page holds the game; shown again it waits on the pause card, then goes on', async () => {
  await touchDown(cdp, width / 2, height * 0.5);
  await drag(page, cdp, width / 2, height * 0.5, height - 2);  // the balls fall: something moves every frame
  await page.waitForTimeout(400);
  await setHidden(page, true);
  await page.waitForTimeout(100);
  const held = await state(page);
  const first = await shot(phone, '12-hidden');
  await page.waitForTimeout(1000);
  const later = await state(page);
  const second = await shot(phone, '13-hidden-later');
  assert.ok(held.paused && later.paused);
  assert.ok(later.frames > held.frames, 'frames still run');
  assert.equal(later.time, held.time, 'no game time passes');
  assert.equal(difference(first, second, scale, { left: 0, top: 0, right: width, bottom: height }), 0, 'no ball moves');
  await setHidden(page, false);
  await page.waitForTimeout(500);
  const back = await state(page);
  await touchUp(cdp);
  assert.ok(back.paused && back.time === later.time, 'shown again, the game waits for the player');
  assert.ok((await uiBox(page, 'MenuCard')).active, 'on the pause card');
  await tapUi(page, cdp, 'MenuClose/Face');
  const resumed = await waitState(page, (s) => !s.paused && s.time > later.time, 'the game going on');
  assert.ok(resumed.time - later.time < 1.0, 'from where it was, not by the time it was hidden');
  assert.ok(!(await uiBox(page, 'MenuCard')).active);
});

test('no error in the page console', () => {
  const errors = phone.console.filter((m) => m.type === 'error' || m.type === 'pageerror');
  assert.deepEqual(errors, []);
});
