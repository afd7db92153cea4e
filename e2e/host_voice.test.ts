// Voice in the desktop window: the host's page joins a room on the real
// backend and LiveKit with RNNoise and the gate on, speaking through a fake
// microphone, and a browser user in the same room hears and sees it speak.
// The desktop build talks to the backend on its fixed local port. A picture
// of the window in the call lands in e2e/out/ for a human look.
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { DESKTOP_API_BASE } from '../net/config';
import { freePort, repoRoot } from './harness';
import { HostProbe } from './host_probe';
import {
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
import { parts, skipWithout, voiceParts } from './needs';

const desktopPort = Number(new URL(DESKTOP_API_BASE).port);
const portFree = await freePort(desktopPort).then(
  () => true,
  () => false,
);

describe.skipIf(
  skipWithout({ ...parts.display(), ...voiceParts(), [`a free port ${desktopPort}`]: portFree }),
)('voice in the desktop window', () => {
  let world: VoiceWorld | undefined;
  let host: HostProbe | undefined;
  let sara: Account, lia: Account;
  let roomName: string;
  let pL: Page;

  beforeAll(async () => {
    world = new VoiceWorld('velicor-host-voice-');
    const backend = await world.start(desktopPort);
    const speech = makeSpeech(world.work, 0.5);
    sara = await signUp(backend, 'Sara');
    lia = await signUp(backend, 'Lia');
    ({ roomName } = await serverWithRoom(backend, sara, [lia]));
    host = await HostProbe.start({
      QTWEBENGINE_CHROMIUM_FLAGS: `--use-fake-device-for-media-stream --use-file-for-fake-audio-capture=${speech}`,
    });
    const seed = {
      'vorna.token': sara.token,
      'vorna.noiseMode': 'rnnoise',
      'vorna.micGate': '{"mode":"auto","thresholdDb":-50}',
    };
    await host.eval(
      'main',
      `Object.entries(${JSON.stringify(seed)}).forEach(([k, v]) => localStorage.setItem(k, v)); location.reload(); 1`,
    );
    pL = await openApp(backend, world.browsers, lia);
    await pL.getByRole('button', { name: 'Mutar', exact: true }).click();
  }, 180_000);

  afterAll(async () => {
    await host?.stop();
    await world?.stop();
  });

  const roomButton = (name: string) =>
    `[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === ${JSON.stringify(name)})`;

  it('joins from the desktop window and is heard and seen speaking in the browser', async () => {
    await host!.poll('main', `!!${roomButton(roomName)}`, 30_000);
    await host!.eval('main', `${roomButton(roomName)}.click(); 1`);
    await host!.poll('main', `document.body.innerText.includes('Voz conectada')`, 30_000);
    await pL.getByRole('button', { name: roomName, exact: true }).click();
    await expect.poll(() => tileOf(pL, 'camera', sara).count(), { timeout: 20_000 }).toBe(1);
    await expect
      .poll(() => tileOf(pL, 'camera', sara).locator('[data-speaking="true"]').count(), { timeout: 20_000 })
      .toBe(1);
    expect(
      await poll(
        () => outputLevel(pL),
        (v) => v > 0.005,
      ),
    ).toBeGreaterThan(0.005);
    // The desktop window shows its own speaking ring too: it measures what it sends.
    await host!.poll(
      'main',
      `!!document.querySelector('[data-testid="camera-tile-${sara.id}"] [data-speaking="true"]')`,
      20_000,
    );
    const main = host!.window(await host!.state(), 'main')!;
    const outDir = join(repoRoot, 'e2e', 'out');
    mkdirSync(outDir, { recursive: true });
    execFileSync('import', ['-window', main.winId, join(outDir, 'desktop-voice-call.png')]);
  });
});
