// Sound and settings on an emulated phone: before the first touch the page has
// no audio at all (browsers refuse it, and nothing could be heard), the first
// tap starts it, a hidden page suspends it and a shown one plays on, and the
// gear's card works by touch, its switches kept across a reload.
// Each state is a screenshot in build/web-tests/<phone>/.
//   node --test web/tests/sound.test.mjs
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { openPhone, state, waitState, uiBox, tapUi, shot, distance, setHidden } from './support.mjs';

const phoneName = process.env.GRAVFLOW_PHONE || '360x640@2';
let phone, page, cdp, scale;

// Every audio context the page makes, as the test's own record.
function recordAudioContexts() {
  window.audioContexts = [];
  const Browsers = window.AudioContext;
  window.AudioContext = window.webkitAudioContext = class extends Browsers {
    constructor(...args) {
      super(...args);
      window.audioContexts.push(this);
    }
  };
}
const contexts = () => page.evaluate(() => window.audioContexts.map((c) => c.state));
const waitContexts = (states, what) =>
  page.waitForFunction((want) => JSON.stringify(window.audioContexts.map((c) => c.state)) === JSON.stringify(want),
                       states, { timeout: 10000 }).catch(async () => {
    throw new Error(`${what}: audio contexts ${JSON.stringify(await contexts())}, expected ${JSON.stringify(states)}`);
  });

before(async () => {
  phone = await openPhone(phoneName, { initScript: recordAudioContexts });
  ({ page, cdp } = phone);
  scale = phone.phone.deviceScaleFactor;
  await page.goto(phone.url);
});

after(async () => {
  await phone?.close();
});

test('before the first touch the page has no audio', async () => {
  await waitState(page, (s) => s.frames > 30, 'the first frames');
  assert.deepEqual(await contexts(), [], 'no audio context: nothing can be heard');
  assert.deepEqual((await state(page)).settings, { sound: true, vibration: true, reducedMotion: false, liquid: true });
});

test('the first tap, on the gear, starts the audio and opens the settings over a held game', async () => {
  await tapUi(page, cdp, 'StartGear/Face');
  await waitContexts(['running'], 'after the first tap');
  const s = await waitState(page, (s) => s.paused, 'the held game');
  assert.equal(s.outcome, 'ready');
  const card = await uiBox(page, 'MenuCardBody');
  assert.ok(card.active && card.left >= 0 && card.right <= phone.phone.width && card.top >= 0 && card.bottom <= phone.phone.height,
            'the card is on screen');
  const pic = await shot(phone, '20-settings');
  const sound = await uiBox(page, 'SoundRow/Track');
  assert.ok(distance(pic.at(sound.x, sound.bottom - 4, scale), [45, 198, 83]) < 60, 'the sound switch shows on (green)');
});

test('the switches work by touch and stay across a reload', async () => {
  await tapUi(page, cdp, 'SoundRow');
  await tapUi(page, cdp, 'MotionRow');
  await tapUi(page, cdp, 'LiquidRow');
  const s = await waitState(page, (s) => !s.settings.sound && s.settings.reducedMotion && !s.settings.liquid,
                            'the switches flipped');
  assert.equal(s.settings.vibration, true);
  const pic = await shot(phone, '21-settings-flipped');
  const sound = await uiBox(page, 'SoundRow/Track');
  assert.ok(distance(pic.at(sound.x, sound.bottom - 4, scale), [176, 181, 194]) < 60, 'the sound switch shows off (grey)');

  await tapUi(page, cdp, 'MenuClose/Face');
  await waitState(page, (s) => !s.paused, 'the game going on');
  assert.ok(!(await uiBox(page, 'MenuCard')).active);

  await page.reload();
  const again = await waitState(page, (s) => s.frames > 10, 'the game after the reload');
  assert.deepEqual(again.settings, { sound: false, vibration: true, reducedMotion: true, liquid: false });
});

test('a hidden page suspends the audio; shown again it plays on', async () => {
  // Sound on again, from the card, which also starts this page's audio.
  await tapUi(page, cdp, 'StartGear/Face');
  await tapUi(page, cdp, 'SoundRow');
  await waitState(page, (s) => s.settings.sound, 'the sound back on');
  await tapUi(page, cdp, 'MenuClose/Face');
  await waitContexts(['running'], 'after the taps');
  await setHidden(page, true);
  await waitContexts(['suspended'], 'hidden');
  await setHidden(page, false);
  await waitContexts(['running'], 'shown again');
});

test('no error in the page console', () => {
  const errors = phone.console.filter((m) => m.type === 'error' || m.type === 'pageerror');
  assert.deepEqual(errors, []);
});
