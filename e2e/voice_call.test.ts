// Three real clients in one voice room on the real backend and LiveKit:
// Sara speaks (a synthesized voice file as her microphone), Marcos has the
// same voice but joins muted, Lia listens. Each runs in its own headless
// Chromium.
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Backend } from './harness';
import {
  expectSilentWhileReceiving,
  makeSpeech,
  openApp,
  outputLevel,
  poll,
  receivedVideoFrames,
  restClient,
  serverWithRoom,
  signUp,
  tileOf as tile,
  VoiceWorld,
  type Account,
} from './voice_helpers';
import { skipWithout, voiceParts } from './needs';

describe.skipIf(skipWithout(voiceParts()))('voice call between real clients', () => {
  let world: VoiceWorld | undefined;
  let backend: Backend;
  let sara: Account, marcos: Account, lia: Account;
  let serverId: string;
  let roomName: string;
  let pS: Page, pM: Page, pL: Page;
  let rest: ReturnType<typeof restClient>;

  beforeAll(async () => {
    world = new VoiceWorld('velicor-voice-');
    const { browsers } = world;
    backend = await world.start();
    const speech = makeSpeech(world.work);
    rest = restClient(backend);
    sara = await signUp(backend, 'Sara');
    marcos = await signUp(backend, 'Marcos');
    lia = await signUp(backend, 'Lia');
    ({ serverId, roomName } = await serverWithRoom(backend, sara, [marcos, lia]));
    pS = await openApp(backend, browsers, sara, [`--use-file-for-fake-audio-capture=${speech}`]);
    pM = await openApp(backend, browsers, marcos, [`--use-file-for-fake-audio-capture=${speech}`]);
    pL = await openApp(backend, browsers, lia);
  }, 180_000);

  afterAll(() => world?.stop());

  it('puts everyone in the room, Marcos joining muted', async () => {
    await pM.getByRole('button', { name: 'Mutar', exact: true }).click();
    for (const page of [pS, pM, pL]) await page.getByRole('button', { name: roomName, exact: true }).click();
    for (const page of [pS, pM, pL]) {
      for (const who of [sara, marcos, lia])
        await expect.poll(() => tile(page, 'camera', who).count(), { timeout: 20_000 }).toBe(1);
    }
    await expect.poll(() => pM.getByRole('button', { name: 'Desmutar', exact: true }).count()).toBe(1);
  });

  it('rings the speaker and never the muted one', async () => {
    const ring = (page: Page, who: Account) =>
      tile(page, 'camera', who).locator('[data-speaking="true"]').count();
    await expect.poll(() => ring(pL, sara), { timeout: 40_000 }).toBe(1);
    // Marcos's microphone plays the same speech: only the mute keeps him quiet.
    for (let i = 0; i < 12; i++) {
      expect(await ring(pS, marcos)).toBe(0);
      expect(await ring(pL, marcos)).toBe(0);
      await new Promise((r) => setTimeout(r, 250));
    }
  });

  it('plays Sara to Lia until Lia deafens, and again after', async () => {
    expect(
      await poll(
        () => outputLevel(pL),
        (v) => v > 0.005,
      ),
    ).toBeGreaterThan(0.005);
    await pL.getByRole('button', { name: 'Ensurdecer', exact: true }).click();
    // Once the cue and the fade end: silent while Sara's audio still arrives.
    await expectSilentWhileReceiving(pL);
    await pL.getByRole('button', { name: 'Voltar a ouvir', exact: true }).click();
    expect(
      await poll(
        () => outputLevel(pL),
        (v) => v > 0.005,
      ),
    ).toBeGreaterThan(0.005);
  });

  it('silences Sara alone with her volume at 0', async () => {
    await tile(pL, 'camera', sara).click({ button: 'right' });
    await pL.getByLabel('Volume de Sara').fill('0');
    await pL.keyboard.press('Escape');
    await expectSilentWhileReceiving(pL);
    await tile(pL, 'camera', sara).click({ button: 'right' });
    await pL.getByLabel('Volume de Sara').fill('100');
    await pL.keyboard.press('Escape');
    expect(
      await poll(
        () => outputLevel(pL),
        (v) => v > 0.005,
      ),
    ).toBeGreaterThan(0.005);
  });

  it('delivers a screen share only to the viewer who clicks "Assistir"', async () => {
    await pS.getByRole('button', { name: 'Compartilhar tela', exact: true }).click();
    await pS.getByRole('button', { name: 'Transmitir', exact: true }).click();
    await expect.poll(() => tile(pM, 'stream', sara).count(), { timeout: 20_000 }).toBe(1);
    await tile(pM, 'stream', sara).getByRole('button', { name: 'Assistir', exact: true }).click();
    await expect
      .poll(() => tile(pM, 'stream', sara).getByTestId('stream-stats').count(), { timeout: 20_000 })
      .toBe(1);
    expect(await tile(pM, 'stream', sara).getByTestId('stream-stats').innerText()).toMatch(/^\d+p · \d+ FPS/);
    await expect
      .poll(() => tile(pS, 'stream', sara).getByTestId('viewer-count').innerText(), { timeout: 10_000 })
      .toContain('1');
    expect(await receivedVideoFrames(pM)).toBeGreaterThan(0);
    await expect
      .poll(() => tile(pL, 'stream', sara).getByRole('button', { name: 'Assistir', exact: true }).count())
      .toBe(1);
    expect(await receivedVideoFrames(pL)).toBe(0);
    await tile(pS, 'stream', sara).getByRole('button', { name: 'Parar', exact: true }).click();
    await expect.poll(() => tile(pM, 'stream', sara).count(), { timeout: 10_000 }).toBe(0);
  });

  it("obeys a moderator's mute and disconnect", async () => {
    await expect.poll(() => tile(pS, 'camera', lia).count(), { timeout: 10_000 }).toBe(1);
    await rest(`/servers/${serverId}/moderation`, sara.token, { targetId: lia.id, action: 'mute' });
    await expect
      .poll(() => pL.getByRole('button', { name: 'Desmutar', exact: true }).count(), { timeout: 10_000 })
      .toBe(1);
    await rest(`/servers/${serverId}/moderation`, sara.token, { targetId: lia.id, action: 'disconnect' });
    await expect
      .poll(() => pL.getByRole('button', { name: 'Entrar na sala', exact: true }).count(), {
        timeout: 10_000,
      })
      .toBe(1);
    await expect.poll(() => tile(pS, 'camera', lia).count(), { timeout: 10_000 }).toBe(0);
  });
});
