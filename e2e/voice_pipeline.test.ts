// The microphone pipeline in a real browser: RNNoise and the gate load from
// our own origin and run on the audio thread. A voice passes an open gate;
// after leaving and closing the gate, the next call is gated from its start.
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Backend } from './harness';
import {
  audioPackets,
  makeSpeech,
  openApp,
  outputLevel,
  poll,
  serverWithRoom,
  signUp,
  tileOf,
  VoiceWorld,
  type Account,
} from './voice_helpers';
import { skipWithout, voiceParts } from './needs';

describe.skipIf(skipWithout(voiceParts()))('microphone pipeline in Chromium', () => {
  let world: VoiceWorld | undefined;
  let backend: Backend;
  let sara: Account, lia: Account;
  let roomName: string;
  let pS: Page, pL: Page;
  const ringOf = (page: Page, who: Account) =>
    tileOf(page, 'camera', who).locator('[data-speaking="true"]').count();

  beforeAll(async () => {
    world = new VoiceWorld('velicor-mic-');
    const { browsers } = world;
    backend = await world.start();
    // Quiet speech: the capture's gain control lifts it to about −15 dBFS at
    // most, safely under the highest threshold the settings allow.
    const speech = makeSpeech(world.work, 0.01);
    sara = await signUp(backend, 'Sara');
    lia = await signUp(backend, 'Lia');
    ({ roomName } = await serverWithRoom(backend, sara, [lia]));
    pS = await openApp(backend, browsers, sara, [`--use-file-for-fake-audio-capture=${speech}`], {
      'vorna.noiseMode': 'rnnoise',
      'vorna.micGate': JSON.stringify({ mode: 'manual', thresholdDb: -70 }),
    });
    pL = await openApp(backend, browsers, lia);
    await pL.getByRole('button', { name: 'Mutar', exact: true }).click();
  }, 180_000);

  afterAll(() => world?.stop());

  it('lets the voice through RNNoise and an open gate', async () => {
    for (const page of [pS, pL]) await page.getByRole('button', { name: roomName, exact: true }).click();
    await expect.poll(() => ringOf(pL, sara), { timeout: 20_000 }).toBe(1);
    expect(
      await poll(
        () => outputLevel(pL),
        (v) => v > 0.005,
      ),
    ).toBeGreaterThan(0.005);
  });

  it('keeps a speaker behind a closed gate silent on the next call', async () => {
    await pS.getByRole('button', { name: 'Sair da sala', exact: true }).click();
    await expect.poll(() => tileOf(pL, 'camera', sara).count(), { timeout: 10_000 }).toBe(0);
    // The highest threshold the settings offer: the quiet speech never reaches it.
    await pS.evaluate(() =>
      localStorage.setItem('vorna.micGate', JSON.stringify({ mode: 'manual', thresholdDb: -10 })),
    );
    await pS.getByRole('button', { name: roomName, exact: true }).click();
    await expect.poll(() => tileOf(pL, 'camera', sara).count(), { timeout: 20_000 }).toBe(1);
    // Positive control: the microphone is published again and its packets
    // flow (a closed gate still sends the odd silence packet), so the
    // silence below is the gate's and not a track that was never sent.
    const sent = await audioPackets(pS, 'outbound');
    await expect.poll(() => audioPackets(pS, 'outbound'), { timeout: 20_000 }).toBeGreaterThan(sent + 3);
    for (let i = 0; i < 16; i++) {
      expect(await ringOf(pL, sara)).toBe(0);
      expect(await ringOf(pS, sara)).toBe(0);
      await new Promise((r) => setTimeout(r, 250));
    }
    expect(await outputLevel(pL)).toBeLessThan(0.0005);
  });
});
