// Moderation that holds in the media server: the target here is a client that
// talks to LiveKit directly and never reads the gateway, so only the backend's
// calls to LiveKit's room API can silence or remove it. What LiveKit itself
// reports (its ListParticipants) is the judge.
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { join } from 'node:path';
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  launchChromium,
  removeDataDir,
  repoRoot,
  startBackend,
  startLiveKit,
  type Backend,
  type LiveKit,
} from './harness';
import { GatewayConn } from './gateway_helpers';
import { listParticipants } from './livekit_admin';
import { parts, skipWithout } from './needs';
import { restClient, signUp, type Account } from './voice_helpers';

interface LkTrack {
  sid: string;
  source?: string;
  muted?: boolean;
}
interface LkParticipant {
  identity: string;
  tracks?: LkTrack[];
  permission?: { can_publish?: boolean; can_publish_sources?: string[] };
}

/** The test's own look at the room. */
const participants = (lk: LiveKit, room: string) => listParticipants<LkParticipant>(lk, room);

const microphones = (p: LkParticipant | undefined) =>
  (p?.tracks ?? []).filter((t) => t.source === 'MICROPHONE');

function claimsOf(token: string): { nbf: number; exp: number; video: Record<string, unknown> } {
  return JSON.parse(Buffer.from(token.split('.')[1]!, 'base64url').toString());
}

describe.skipIf(skipWithout({ ...parts.backendBuild(), ...parts.liveKit(), ...parts.chromium() }))(
  'moderation enforced in the media server',
  () => {
    let lk: LiveKit;
    let backend: Backend;
    let browser: Browser;
    let page: Page;
    let owner: Account, target: Account;
    let serverId: string, roomId: string, inviteCode: string;
    let rest: ReturnType<typeof restClient>;
    let blank: Server | undefined;

    const moderate = (action: string) =>
      fetch(`${backend.url}/servers/${serverId}/moderation`, {
        method: 'POST',
        headers: { 'content-type': 'application/json', authorization: `Bearer ${owner.token}` },
        body: JSON.stringify({ targetId: target.id, action }),
      }).then((r) => r.status);

    const voiceToken = () =>
      rest<{ livekitUrl: string; token: string }>(`/rooms/${roomId}/token`, target.token, {}).then(
        (r) => r.data,
      );

    /** The rogue client: livekit-client straight from the package, no gateway at all. */
    const enterRoom = async () => {
      const { livekitUrl, token } = await voiceToken();
      await page.evaluate(
        async ([url, token]) => {
          const w = window as unknown as {
            LivekitClient: typeof import('livekit-client');
            room?: unknown;
            refreshed?: string;
          };
          const room = new w.LivekitClient.Room();
          w.room = room;
          w.refreshed = undefined;
          // The media server hands a connected participant fresh tokens; reconnects use the newest.
          room.engine.on('tokenRefreshed', (t: string) => (w.refreshed = t));
          await room.connect(url!, token!);
          await room.localParticipant.setMicrophoneEnabled(true);
        },
        [livekitUrl, token],
      );
    };

    /** Tries to speak again as a modified client would; true when the library let it. */
    const republish = () =>
      page.evaluate(async () => {
        const w = window as unknown as {
          room: import('livekit-client').Room;
          LivekitClient: typeof import('livekit-client');
        };
        const lp = w.room.localParticipant;
        try {
          const track = await w.LivekitClient.createLocalAudioTrack();
          await lp.publishTrack(track, { source: w.LivekitClient.Track.Source.Microphone, name: 'again' });
          return true;
        } catch {
          return false;
        }
      });

    const roomState = () =>
      page.evaluate(
        () => (window as unknown as { room: import('livekit-client').Room }).room.state as string,
      );

    const me = async () => (await participants(lk, roomId)).find((p) => p.identity === target.id);

    beforeAll(async () => {
      lk = await startLiveKit();
      backend = await startBackend({ livekit: lk });
      rest = restClient(backend);
      owner = await signUp(backend, 'Rita');
      target = await signUp(backend, 'Otavio');
      const created = await rest<{ id: string; inviteCode: string; voiceRooms: Array<{ id: string }> }>(
        '/servers',
        owner.token,
        { name: 'Moderados' },
      );
      serverId = created.data.id;
      roomId = created.data.voiceRooms[0]!.id;
      inviteCode = created.data.inviteCode;
      await rest('/servers/join', target.token, { inviteCode });
      browser = await launchChromium();
      page = await browser.newPage();
      // A blank page served from loopback (a page Chromium did not load from the
      // network may not reach loopback addresses): a secure context with a microphone.
      blank = createServer((_req, res) => res.end('<!doctype html>'));
      await new Promise<void>((r) => blank!.listen(0, '127.0.0.1', r));
      await page.goto(`http://127.0.0.1:${(blank.address() as AddressInfo).port}/`);
      await page.addScriptTag({
        path: join(repoRoot, 'node_modules/livekit-client/dist/livekit-client.umd.js'),
      });
    }, 120_000);

    afterAll(async () => {
      await browser?.close().catch(() => undefined);
      blank?.close();
      try {
        await backend?.stop();
      } finally {
        await lk?.stop();
        if (backend) removeDataDir(backend);
      }
    });

    it('hands out media tokens that last minutes', async () => {
      const claims = claimsOf((await voiceToken()).token);
      expect(claims.exp - claims.nbf).toBe(600);
      expect(claims.video).toMatchObject({ room: roomId, canPublish: true });
      expect(claims.video.canPublishSources).toBeUndefined();
    });

    it('silences a server-muted speaker in the media server until unmuted', async () => {
      await enterRoom();
      await expect
        .poll(async () => microphones(await me()).map((t) => !!t.muted), { timeout: 15_000 })
        .toEqual([false]);

      expect(await moderate('mute')).toBe(204);
      // No microphone track left that is still sounding, and no right to publish one.
      await expect
        .poll(async () => microphones(await me()).filter((t) => !t.muted).length, { timeout: 10_000 })
        .toBe(0);
      await expect
        .poll(async () => (await me())?.permission?.can_publish_sources ?? [], { timeout: 10_000 })
        .toEqual(['CAMERA', 'SCREEN_SHARE', 'SCREEN_SHARE_AUDIO']);
      await republish();
      await new Promise((r) => setTimeout(r, 1500));
      expect(microphones(await me()).filter((t) => !t.muted)).toEqual([]);
      expect(await roomState()).toBe('connected');
      // The token LiveKit refreshed for this connection keeps the mute, so a reconnect
      // of the modified client does not get the microphone back.
      const refreshed = await page.evaluate(() => (window as unknown as { refreshed?: string }).refreshed);
      expect(refreshed && claimsOf(refreshed).video.canPublishSources).toEqual([
        'camera',
        'screen_share',
        'screen_share_audio',
      ]);

      // A token asked for while muted carries no microphone either.
      const claims = claimsOf((await voiceToken()).token);
      expect(claims.video.canPublishSources).toEqual(['camera', 'screen_share', 'screen_share_audio']);

      // Our own client turns its microphone back on when the unmute frame arrives: by
      // then the media server must already allow it.
      const { conn } = await GatewayConn.signIn(backend, target);
      const frame = conn.next('moderation', (d) => d.action === 'unmute');
      expect(await moderate('unmute')).toBe(204);
      await frame;
      expect((await me())?.permission?.can_publish_sources ?? []).toEqual([]);
      conn.close();
      expect(await republish()).toBe(true);
      await expect
        .poll(async () => microphones(await me()).filter((t) => !t.muted).length, { timeout: 10_000 })
        .toBeGreaterThan(0);
      expect(claimsOf((await voiceToken()).token).video.canPublishSources).toBeUndefined();
    });

    it.each(['disconnect', 'kick', 'ban'])('takes the participant out of the room on %s', async (action) => {
      if ((await roomState()) !== 'connected') {
        await rest('/servers/join', target.token, { inviteCode });
        await enterRoom();
      }
      await expect.poll(async () => (await me()) !== undefined, { timeout: 15_000 }).toBe(true);
      expect(await moderate(action)).toBe(204);
      await expect.poll(async () => (await me()) !== undefined, { timeout: 10_000 }).toBe(false);
      await expect.poll(roomState, { timeout: 10_000 }).toBe('disconnected');
    });
  },
);
