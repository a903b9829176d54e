// The page around the game on an emulated phone: no WebGL 2, a lost graphics
// context, storage that is refused or full, a notch, analytics without a hook.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openPhone, state, waitState, uiBox, touchDown, touchUp, drag, tap, tapUi, shot, luma } from './support.mjs';

const phoneName = '360x640@2';
const errorsOf = (phone) => phone.console.filter((m) => m.type === 'error' || m.type === 'pageerror');

/// Opens the page with `initScript` run before the page's own scripts, runs `body`, closes it.
async function withPage(initScript, body) {
  const phone = await openPhone(phoneName, { initScript });
  try {
    await phone.page.goto(phone.url);
    await body(phone);
  } finally {
    await phone.close();
  }
}

/// The start screen is drawn: the dark hint card where it is laid out.
async function startScreenDrawn(phone, name) {
  const pic = await shot(phone, name);
  const hint = await uiBox(phone.page, 'HintCard');
  return luma(pic.at(hint.left + 12, hint.y, phone.phone.deviceScaleFactor)) < 110;
}

test('without WebGL 2 the page says so, and downloads nothing more', async () => {
  const noWebGl2 = () => {
    const getContext = HTMLCanvasElement.prototype.getContext;
    HTMLCanvasElement.prototype.getContext = function (type, ...rest) {
      return type === 'webgl2' ? null : getContext.call(this, type, ...rest);
    };
  };
  await withPage(noWebGl2, async (phone) => {
    const requested = [];
    phone.page.on('request', (r) => requested.push(new URL(r.url()).pathname));
    await phone.page.waitForTimeout(500);
    const text = await phone.page.textContent('#message');
    assert.match(text, /needs WebGL 2/);
    assert.ok(await phone.page.isVisible('#message'));
    await shot(phone, 'page-no-webgl2');
    assert.ok(!requested.some((p) => p.endsWith('.wasm') || p.endsWith('.data')), `requested ${requested}`);
    assert.deepEqual(errorsOf(phone), []);
  });
});

test('a lost graphics context is restored and the game draws again', async () => {
  await withPage(undefined, async (phone) => {
    const { page } = phone;
    await waitState(page, (s) => s.frames > 10, 'the first frames');
    await page.evaluate(() => {
      window.loseContext = canvas.getContext('webgl2').getExtension('WEBGL_lose_context');
      window.loseContext.loseContext();
    });
    await page.waitForTimeout(300);
    const lost = await state(page);
    await page.waitForTimeout(300);
    assert.equal((await state(page)).frames, lost.frames, 'no frame runs without a context');
    await page.evaluate(() => window.loseContext.restoreContext());
    await waitState(page, (s) => s.frames > lost.frames + 10, 'frames after the restore');
    assert.ok(await startScreenDrawn(phone, 'page-context-restored'), 'the start screen is drawn again');
    assert.ok(phone.console.some((m) => m.text.includes('graphics restored')));
    assert.deepEqual(errorsOf(phone), []);
  });
});

test('a refused storage logs one error and the game plays on', async () => {
  const refused = () => {
    Object.defineProperty(window, 'localStorage', { get() { throw new DOMException('storage is disabled', 'SecurityError'); } });
  };
  await withPage(refused, async (phone) => {
    const { page, cdp } = phone;
    await waitState(page, (s) => s.frames > 10, 'the first frames');
    await tap(page, cdp, 180, 290);
    await waitState(page, (s) => s.outcome === 'playing', 'play');
    const errors = errorsOf(phone);
    assert.equal(errors.length, 1, JSON.stringify(errors));
    assert.match(errors[0].text, /preferences: the browser refuses its storage \(SecurityError/);
  });
});

test('a full storage logs one error; the reached level is kept for the visit', async () => {
  const full = () => {
    Storage.prototype.setItem = () => { throw new DOMException('the quota has been exceeded', 'QuotaExceededError'); };
  };
  await withPage(full, async (phone) => {
    const { page, cdp } = phone;
    await waitState(page, (s) => s.frames > 10, 'the first frames');
    await tap(page, cdp, 180, 290);
    await touchDown(cdp, 180, 320);
    await drag(page, cdp, 180, 320, 638);
    await waitState(page, (s) => s.outcome === 'prefinish', 'the pre-finish screen', 90000);
    await touchUp(cdp);
    await page.waitForTimeout(900);
    await tapUi(page, cdp, 'NextSlide/Face');
    await waitState(page, (s) => s.outcome === 'won', 'the win screen');
    await page.waitForTimeout(900);
    await tapUi(page, cdp, 'WinButton/Face');
    await waitState(page, (s) => s.level === 2, 'level 2');
    const errors = errorsOf(phone);
    assert.equal(errors.length, 1, JSON.stringify(errors));
    assert.match(errors[0].text, /preferences: the browser did not store it \(QuotaExceededError/);
  });
});

test('a notch and a home bar: buttons and labels stay inside the safe area, the picture fills the screen', async () => {
  const phone = await openPhone('390x844@3');
  try {
    const { page, cdp } = phone;
    const insets = { top: 47, bottom: 34 };
    await cdp.send('Emulation.setSafeAreaInsetsOverride', { insets });
    await page.goto(phone.url);
    await waitState(page, (s) => s.frames > 10, 'the first frames');
    const hint = await uiBox(page, 'HintCard');
    assert.ok(hint.bottom <= 844 - insets.bottom, `the hint card clears the home bar (${hint.bottom})`);
    await tap(page, cdp, 195, 380);
    await waitState(page, (s) => s.outcome === 'playing', 'play');
    await page.waitForTimeout(800);
    const bar = await uiBox(page, 'LevelSlider');
    assert.ok(bar.top >= insets.top, `the level bar clears the notch (${bar.top})`);
    const pic = await shot(phone, 'page-safe-area');
    assert.ok(luma(pic.at(195, 10, 3)) > 170, 'the sky is drawn under the notch');
  } finally {
    await phone.close();
  }
});

test('without a hook the analytics events go to the console, in the desktop order', async () => {
  await withPage(undefined, async (phone) => {
    await waitState(phone.page, (s) => s.frames > 10, 'the first frames');
    const lines = phone.console.filter((m) => m.text.startsWith('analytics: ')).map((m) => m.text);
    assert.deepEqual(lines, ['analytics: {"event":"Setup","params":{}}',
                             'analytics: {"event":"MissionStarted","missionID":1,"params":{"1":1}}']);
  });
});
