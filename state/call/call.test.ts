import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  makeMember,
  makeReady,
  makeServer,
  makeUser,
  makeVoiceRoom,
  makeVoiceState,
} from '../../model/fixtures';
import { VoiceEngine } from '../../voice/engine';
import { FakeProcessor, FakeRoom, FakeSpeakingAudio } from '../../voice/testing/fakeRoom';
import type { CallPlatform } from '.';
import { signedIn, type Harness } from '../testSupport';

const me = makeUser({ id: 'me', name: 'Eu' });
const ana = makeMember({ id: 'ana', name: 'Ana' });
const bia = makeMember({ id: 'bia', name: 'Bia' });
const roomA = makeVoiceRoom({ id: 'room-a', serverId: 's1' });
const roomB = makeVoiceRoom({ id: 'room-b', serverId: 's1' });
const s1 = makeServer({
  id: 's1',
  members: [makeMember({ id: 'me', name: 'Eu' }), bia, ana],
  voiceRooms: [roomA, roomB],
});
const s2 = makeServer({ id: 's2' });

class FakeHost implements CallPlatform {
  focused = 0;
  overlay = 0;
  registered: string[] = [];
  released: string[] = [];
  /** Registrations the test completes by hand; immediate when false. */
  deferred = false;
  pending: Array<() => void> = [];
  focusWindow(): void {
    this.focused++;
  }
  async toggleOverlay(): Promise<void> {
    this.overlay++;
  }
  registerGlobalHotkey(acc: string, action: () => void): Promise<() => void> {
    this.registered.push(acc);
    const unreg = () => void this.released.push(acc);
    (this as unknown as Record<string, () => void>)[`press:${acc}`] = action;
    if (!this.deferred) return Promise.resolve(unreg);
    return new Promise((res) => this.pending.push(() => res(unreg)));
  }
  press(acc: string): void {
    (this as unknown as Record<string, () => void>)[`press:${acc}`]!();
  }
}

interface Call extends Harness {
  engine: VoiceEngine;
  rooms: FakeRoom[];
  host: FakeHost;
  keys: EventTarget;
  tokenFails: Set<string>;
  speak: FakeSpeakingAudio;
}

async function setup(prefs: Record<string, string> = {}): Promise<Call> {
  const rooms: FakeRoom[] = [];
  const tokenFails = new Set<string>();
  const host = new FakeHost();
  const keys = new EventTarget();
  const speak = new FakeSpeakingAudio();
  let sounds: Harness['sounds'] | null = null;
  const engine = new VoiceEngine({
    createRoom: async (o) => {
      const r = new FakeRoom(o, 'me');
      rooms.push(r);
      return r.asRoom();
    },
    fetchToken: async (id) => {
      if (tokenFails.has(id)) throw new Error('forbidden');
      return { livekitUrl: 'ws://lk', token: id };
    },
    play: (s) => sounds?.[s](),
    prefs: { get: () => null, set: () => undefined },
    createSpeakingAudio: () => speak,
    createMicProcessor: (o) => new FakeProcessor(o),
    gestureTarget: null,
  });
  const h = await signedIn(
    { servers: [s1, s2] },
    { me, prefs, call: { engine, platform: host, keyTarget: keys } },
  );
  sounds = h.sounds;
  return Object.assign(h, { engine, rooms, host, keys, tokenFails, speak });
}

const call = (h: Harness) => h.store.getSnapshot().call;
const frames = (h: Harness, t: string) =>
  h.gateway.sent.filter((f) => f.t === t).map((f) => (f as { d?: unknown }).d);

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('joining and leaving', () => {
  it('announces the room and the own state, and the tray follows', async () => {
    const h = await setup();
    await h.store.actions.joinRoom('room-a');
    expect(call(h).connectedRoomId).toBe('room-a');
    expect(call(h).joiningRoomId).toBeNull();
    expect(frames(h, 'voice:join')).toEqual([{ roomId: 'room-a' }]);
    expect(frames(h, 'voice:state')).toEqual([{ muted: false, deafened: false, sharing: false }]);
    expect(call(h).voiceStateByUser.me).toEqual({
      userId: 'me',
      roomId: 'room-a',
      muted: false,
      deafened: false,
      sharing: false,
    });
    expect(h.store.getSnapshot().viewedChannelId).toBe('room-a');
    await h.store.actions.toggleMute();
    await h.store.actions.leaveRoom();
    expect(h.platform.tray.slice(-3)).toEqual(['connected', 'muted', 'idle']);
    expect(frames(h, 'voice:leave')).toEqual([{}]);
    expect(call(h).voiceStateByUser.me).toBeUndefined();
  });

  it('shows the room but starts no second join while one runs or when already there', async () => {
    const h = await setup();
    const first = h.store.actions.joinRoom('room-a');
    await h.store.actions.joinRoom('room-b');
    expect(h.store.getSnapshot().viewedChannelId).toBe('room-b');
    await first;
    await h.store.actions.joinRoom('room-a');
    expect(h.rooms).toHaveLength(1);
  });

  it('passes a failed join on and clears the joining marker', async () => {
    const h = await setup();
    h.tokenFails.add('room-a');
    await expect(h.store.actions.joinRoom('room-a')).rejects.toThrow('forbidden');
    expect(call(h).joiningRoomId).toBeNull();
    expect(call(h).connectedRoomId).toBeNull();
  });

  it('clears the call when the media room drops, keeping mute and deafen', async () => {
    const h = await setup();
    await h.store.actions.joinRoom('room-a');
    await h.store.actions.toggleDeafen();
    h.store.actions.watchStream('ana', true);
    h.gateway.emit('streamViewer', { viewerId: 'bia', viewerName: 'Bia', sharerId: 'me', watching: true });
    h.rooms[0]!.emit('disconnected');
    await vi.runOnlyPendingTimersAsync();
    const c = call(h);
    expect([
      c.connectedRoomId,
      c.sharing,
      c.watchingIds.size,
      c.myViewers,
      c.selfMuted,
      c.selfDeafened,
    ]).toEqual([null, false, 0, [], true, true]);
  });

  it('starts a switched-to room without the share, camera, streams, viewers and speakers of the room left', async () => {
    const h = await setup();
    await h.store.actions.joinRoom('room-a');
    await h.store.actions.toggleScreenShare();
    await h.store.actions.toggleCamera();
    h.store.actions.watchStream('ana', true);
    h.gateway.emit('streamViewer', { viewerId: 'bia', viewerName: 'Bia', sharerId: 'me', watching: true });
    h.speak.levels.set(
      h.rooms[0]!.localParticipant.getTrackPublication('microphone')!.track!.mediaStreamTrack.id,
      0.3,
    );
    await vi.advanceTimersByTimeAsync(100);
    const before = call(h);
    expect([
      before.sharing,
      before.cameraOn,
      before.watchingIds.size,
      before.myViewers,
      [...before.speakingIds],
    ]).toEqual([true, true, 1, ['Bia'], ['me']]);
    h.gateway.emit('moderation', { serverId: 's1', action: 'move', roomId: 'room-b', byName: 'Mod' });
    await vi.runOnlyPendingTimersAsync();
    const c = call(h);
    expect([
      c.connectedRoomId,
      c.sharing,
      c.cameraOn,
      c.watchingIds.size,
      c.myViewers,
      c.speakingIds.size,
    ]).toEqual(['room-b', false, false, 0, [], 0]);
    expect(frames(h, 'voice:state').pop()).toEqual({ muted: false, deafened: false, sharing: false });
    expect(frames(h, 'voice:leave')).toEqual([]);
  });

  it('ends the call when a switch to another room fails', async () => {
    const h = await setup();
    await h.store.actions.joinRoom('room-a');
    h.tokenFails.add('room-b');
    await expect(h.store.actions.joinRoom('room-b')).rejects.toThrow('forbidden');
    expect([call(h).connectedRoomId, call(h).joiningRoomId]).toEqual([null, null]);
    expect(frames(h, 'voice:leave')).toEqual([{}]);
    expect(call(h).voiceStateByUser.me).toBeUndefined();
    expect(h.platform.tray.at(-1)).toBe('idle');
  });

  it('re-announces the room after a reconnection', async () => {
    const h = await setup();
    await h.store.actions.joinRoom('room-a');
    h.gateway.sent.length = 0;
    h.gateway.emit(
      'ready',
      makeReady({
        user: me,
        servers: [s1],
        voiceStates: [makeVoiceState({ userId: 'ana', roomId: 'room-a' })],
      }),
    );
    expect(h.gateway.sent.map((f) => f.t)).toEqual(['voice:join', 'voice:state']);
    expect(Object.keys(call(h).voiceStateByUser).sort()).toEqual(['ana', 'me']);
  });
});

describe('mute and deafen', () => {
  it.each([
    [
      'deafen sets both',
      ['toggleDeafen'],
      { selfMuted: true, selfDeafened: true },
      ['deafen'],
      { muted: true, deafened: true },
    ],
    [
      'mute while deafened clears both',
      ['toggleDeafen', 'toggleMute'],
      { selfMuted: false, selfDeafened: false },
      ['deafen', 'undeafen'],
      { muted: false, deafened: false },
    ],
    [
      'undeafen does not restore an earlier mute',
      ['toggleMute', 'toggleDeafen', 'toggleDeafen'],
      { selfMuted: false, selfDeafened: false },
      ['mute', 'deafen', 'undeafen'],
      { muted: false, deafened: false },
    ],
  ] as const)('%s', async (_n, steps, flags, sounds, announced) => {
    const h = await setup();
    await h.store.actions.joinRoom('room-a');
    h.sounds.played.length = 0;
    for (const s of steps) await h.store.actions[s]();
    expect({ selfMuted: call(h).selfMuted, selfDeafened: call(h).selfDeafened }).toEqual(flags);
    expect(h.sounds.played).toEqual(sounds);
    expect(frames(h, 'voice:state').pop()).toEqual({ ...announced, sharing: false });
    expect([h.engine.isMuted, h.engine.isDeafened]).toEqual([flags.selfMuted, flags.selfDeafened]);
  });

  it('joins the next room in the state the last one was left in', async () => {
    const h = await setup();
    await h.store.actions.toggleMute();
    await h.store.actions.joinRoom('room-a');
    expect(h.platform.tray.at(-1)).toBe('muted');
    expect(h.rooms[0]!.localParticipant.getTrackPublication('microphone')).toBeUndefined();
    expect(frames(h, 'voice:state')).toEqual([{ muted: true, deafened: false, sharing: false }]);
  });
});

describe('voice states of others', () => {
  it('ignores a state about the own user while in voice and applies it otherwise', async () => {
    const h = await setup();
    h.gateway.emit('voiceState', makeVoiceState({ userId: 'me', roomId: 'room-b' }));
    expect(call(h).voiceStateByUser.me?.roomId).toBe('room-b');
    await h.store.actions.joinRoom('room-a');
    h.gateway.emit('voiceState', makeVoiceState({ userId: 'me', roomId: 'room-b', muted: true }));
    expect(call(h).voiceStateByUser.me?.roomId).toBe('room-a');
  });

  it('plays liveStart once when someone in the own room goes live', async () => {
    const h = await setup();
    await h.store.actions.joinRoom('room-a');
    h.sounds.played.length = 0;
    h.gateway.emit('voiceState', makeVoiceState({ userId: 'ana', roomId: 'room-a', sharing: true }));
    h.gateway.emit(
      'voiceState',
      makeVoiceState({ userId: 'ana', roomId: 'room-a', sharing: true, muted: true }),
    );
    h.gateway.emit('voiceState', makeVoiceState({ userId: 'bia', roomId: 'room-b', sharing: true }));
    expect(h.sounds.played).toEqual(['liveStart']);
  });

  it.each([
    ['stops sharing', { roomId: 'room-a', sharing: false }],
    ['moves to another room', { roomId: 'room-b', sharing: true }],
  ])('stops watching a sharer who %s, without a stream:watch frame', async (_n, next) => {
    const h = await setup();
    await h.store.actions.joinRoom('room-a');
    h.gateway.emit('voiceState', makeVoiceState({ userId: 'ana', roomId: 'room-a', sharing: true }));
    h.store.actions.watchStream('ana', true);
    expect(frames(h, 'stream:watch')).toEqual([{ sharerId: 'ana', watching: true }]);
    h.gateway.emit('voiceState', makeVoiceState({ userId: 'ana', ...next }));
    expect(call(h).watchingIds.size).toBe(0);
    expect(h.engine.isWatching('ana')).toBe(false);
    expect(frames(h, 'stream:watch')).toHaveLength(1);
  });

  it('lists participants sorted by name, unknown users as "Desconhecido", muted when deafened', async () => {
    const h = await setup();
    for (const vs of [
      makeVoiceState({ userId: 'bia', roomId: 'room-a', deafened: true }),
      makeVoiceState({ userId: 'zed', roomId: 'room-a' }),
      makeVoiceState({ userId: 'ana', roomId: 'room-a', sharing: true }),
      makeVoiceState({ userId: 'eve', roomId: 'room-b' }),
    ])
      h.gateway.emit('voiceState', vs);
    await h.store.actions.joinRoom('room-a');
    expect(
      h.store.actions.participantsOf('room-a').map((p) => [p.name, p.muted, p.sharing, p.isSelf]),
    ).toEqual([
      ['Ana', false, true, false],
      ['Bia', true, false, false],
      ['Desconhecido', false, false, false],
      ['Eu', false, false, true],
    ]);
  });
});

describe('viewers of the own stream', () => {
  it('counts distinct viewers until they stop, leave the room or the share stops', async () => {
    const h = await setup();
    await h.store.actions.joinRoom('room-a');
    await h.store.actions.toggleScreenShare();
    expect(h.host.focused).toBe(1);
    expect(call(h).sharing).toBe(true);
    expect(frames(h, 'voice:state').pop()).toEqual({ muted: false, deafened: false, sharing: true });
    const viewer = (viewerId: string, watching: boolean, sharerId = 'me') =>
      h.gateway.emit('streamViewer', { viewerId, viewerName: viewerId.toUpperCase(), sharerId, watching });
    viewer('ana', true);
    viewer('ana', true);
    viewer('bia', true);
    viewer('zed', true, 'someone-else');
    expect(call(h).myViewers).toEqual(['ANA', 'BIA']);
    viewer('ana', false);
    h.gateway.emit('voiceState', makeVoiceState({ userId: 'bia', roomId: 'room-b' }));
    expect(call(h).myViewers).toEqual([]);
    viewer('ana', true);
    await h.store.actions.toggleScreenShare();
    expect(call(h).myViewers).toEqual([]);
    expect(h.sounds.played.filter((s) => s.startsWith('viewer'))).toEqual([
      'viewerJoin',
      'viewerJoin',
      'viewerJoin',
      'viewerLeave',
      'viewerJoin',
    ]);
  });

  it('marks a share ended by the system as lost and keeps the viewer list', async () => {
    const h = await setup();
    await h.store.actions.joinRoom('room-a');
    await h.store.actions.toggleScreenShare();
    h.gateway.emit('streamViewer', { viewerId: 'ana', viewerName: 'Ana', sharerId: 'me', watching: true });
    h.rooms[0]!.localParticipant.endShareExternally();
    expect([call(h).sharing, call(h).shareLost, call(h).myViewers]).toEqual([false, true, ['Ana']]);
    expect(h.sounds.played.at(-1)).toBe('shareStop');
    expect(frames(h, 'voice:state').pop()).toEqual({ muted: false, deafened: false, sharing: false });
    h.store.actions.dismissShareLost();
    expect(call(h).shareLost).toBe(false);
  });

  it('ends the live when the user cancels the picker of a source switch', async () => {
    const h = await setup();
    await h.store.actions.joinRoom('room-a');
    await h.store.actions.toggleScreenShare();
    h.rooms[0]!.localParticipant.failShare = true;
    await h.store.actions.switchShareSource();
    expect([call(h).sharing, call(h).shareLost]).toEqual([false, false]);
    expect(frames(h, 'voice:state').pop()).toEqual({ muted: false, deafened: false, sharing: false });
  });
});

describe('moderation aimed at the user', () => {
  it('a kick from another server also leaves the room and removes that server', async () => {
    const h = await setup();
    await h.store.actions.joinRoom('room-a');
    h.store.actions.selectServer('s2');
    h.gateway.emit('moderation', { serverId: 's2', action: 'kick', byName: 'Mod' });
    await vi.runOnlyPendingTimersAsync();
    expect(call(h).connectedRoomId).toBeNull();
    expect(h.store.getSnapshot().serverList.map((s) => s.id)).toEqual(['s1']);
    expect(h.store.getSnapshot().activeServerId).toBeNull();
  });

  it('mute and unmute force the state without touching deafen; move without a room does nothing', async () => {
    const h = await setup();
    await h.store.actions.joinRoom('room-a');
    h.gateway.emit('moderation', { serverId: 's1', action: 'mute', byName: 'Mod' });
    await vi.runOnlyPendingTimersAsync();
    expect([call(h).selfMuted, h.engine.isMuted]).toEqual([true, true]);
    expect(frames(h, 'voice:state').pop()).toEqual({ muted: true, deafened: false, sharing: false });
    h.gateway.emit('moderation', { serverId: 's1', action: 'move', byName: 'Mod' });
    h.gateway.emit('moderation', { serverId: 's1', action: 'unmute', byName: 'Mod' });
    await vi.runOnlyPendingTimersAsync();
    expect(call(h).selfMuted).toBe(false);
    expect(h.rooms).toHaveLength(1);
    h.gateway.emit('moderation', { serverId: 's1', action: 'move', roomId: 'room-b', byName: 'Mod' });
    await vi.runOnlyPendingTimersAsync();
    expect(call(h).connectedRoomId).toBe('room-b');
    h.gateway.emit('moderation', { serverId: 's1', action: 'disconnect', byName: 'Mod' });
    await vi.runOnlyPendingTimersAsync();
    expect(call(h).connectedRoomId).toBeNull();
  });
});

describe('latency shown outside a call', () => {
  it('follows the gateway round trip every 2 s only while not in a room', async () => {
    const h = await setup();
    h.gateway.wsRttMs = 37;
    await vi.advanceTimersByTimeAsync(2000);
    expect(call(h).latencyMs).toBe(37);
    await h.store.actions.joinRoom('room-a');
    h.gateway.wsRttMs = 80;
    await vi.advanceTimersByTimeAsync(2000);
    expect(call(h).latencyMs).toBe(37);
  });
});

describe('shortcuts', () => {
  const ctrlM = {
    type: 'key',
    accelerator: 'CommandOrControl+M',
    label: 'Ctrl + M',
    key: 'M',
    ctrl: true,
    alt: false,
    shift: false,
  } as const;

  it('stores bindings, registers key bindings globally and releases the previous round', async () => {
    const h = await setup();
    h.store.actions.setKeybind('toggleMute', ctrlM);
    h.store.actions.setKeybind('toggleDeafen', { type: 'mouse', button: 4, label: 'Mouse 5' });
    await vi.runOnlyPendingTimersAsync();
    expect(JSON.parse(h.prefs.get('vorna.keybinds')!)).toEqual({
      toggleMute: ctrlM,
      toggleDeafen: { type: 'mouse', button: 4, label: 'Mouse 5' },
    });
    expect(h.host.registered).toEqual(['CommandOrControl+M', 'CommandOrControl+M']);
    expect(h.host.released).toEqual(['CommandOrControl+M']);
    h.host.press('CommandOrControl+M');
    await vi.runOnlyPendingTimersAsync();
    expect(call(h).selfMuted).toBe(true);
    h.store.actions.setKeybind('toggleMute', null);
    expect(h.host.released).toEqual(['CommandOrControl+M', 'CommandOrControl+M']);
  });

  it('holding releases every system-wide hotkey; a binding changed meanwhile registers only after the hold', async () => {
    const h = await setup();
    h.store.actions.setKeybind('toggleMute', ctrlM);
    await vi.runOnlyPendingTimersAsync();
    h.store.actions.holdHotkeys(true);
    expect(h.host.released).toEqual(['CommandOrControl+M']);
    h.store.actions.setKeybind('toggleMute', null);
    h.store.actions.setKeybind('toggleDeafen', ctrlM);
    await vi.runOnlyPendingTimersAsync();
    expect(h.host.registered).toEqual(['CommandOrControl+M']);
    h.store.actions.holdHotkeys(false);
    await vi.runOnlyPendingTimersAsync();
    expect(h.host.registered).toEqual(['CommandOrControl+M', 'CommandOrControl+M']);
    h.host.press('CommandOrControl+M');
    await vi.runOnlyPendingTimersAsync();
    expect(call(h).selfDeafened).toBe(true);
  });

  it('releases a registration that arrives after its round was replaced', async () => {
    const h = await setup();
    h.host.deferred = true;
    h.store.actions.setKeybind('toggleMute', ctrlM);
    h.store.actions.setKeybind('toggleMute', null);
    h.host.pending.forEach((f) => f());
    await vi.runOnlyPendingTimersAsync();
    expect(h.host.released).toEqual(['CommandOrControl+M']);
  });

  it('registers and serves only the three actions, never a stored entry under another name', async () => {
    const plainK = {
      type: 'key',
      accelerator: 'K',
      label: 'K',
      key: 'K',
      ctrl: false,
      alt: false,
      shift: false,
    };
    const h = await setup({ 'vorna.keybinds': JSON.stringify({ pushToTalk: plainK, toggleMute: ctrlM }) });
    await vi.runOnlyPendingTimersAsync();
    expect(h.host.registered).toEqual(['CommandOrControl+M']);
    const e = Object.assign(new Event('keydown', { cancelable: true }), {
      key: 'k',
      code: 'KeyK',
      ctrlKey: false,
      altKey: false,
      shiftKey: false,
      repeat: false,
    });
    h.keys.dispatchEvent(e);
    expect(e.defaultPrevented).toBe(false);
    expect(Object.keys(call(h).keybinds)).toContain('pushToTalk');
  });

  it('serves presses inside the window: no repeats, not while typing; side mouse buttons', async () => {
    const h = await setup({
      'vorna.keybinds': JSON.stringify({
        toggleMute: ctrlM,
        toggleOverlay: { type: 'mouse', button: 3, label: 'Mouse 4' },
      }),
    });
    const key = ({ target, ...extra }: { repeat?: boolean; shiftKey?: boolean; target?: unknown }) => {
      const e = Object.assign(new Event('keydown', { cancelable: true }), {
        key: 'm',
        code: 'KeyM',
        ctrlKey: true,
        altKey: false,
        shiftKey: false,
        repeat: false,
        ...extra,
      });
      if (target) Object.defineProperty(e, 'target', { value: target });
      h.keys.dispatchEvent(e);
      return e;
    };
    key({ repeat: true });
    key({ target: { tagName: 'INPUT' } });
    key({ shiftKey: true });
    await vi.runOnlyPendingTimersAsync();
    expect(call(h).selfMuted).toBe(false);
    expect(key({}).defaultPrevented).toBe(true);
    await vi.runOnlyPendingTimersAsync();
    expect(call(h).selfMuted).toBe(true);
    h.keys.dispatchEvent(Object.assign(new Event('mousedown', { cancelable: true }), { button: 3 }));
    h.keys.dispatchEvent(Object.assign(new Event('mousedown', { cancelable: true }), { button: 0 }));
    await vi.runOnlyPendingTimersAsync();
    expect(h.host.overlay).toBe(1);
  });
});

describe('sign-out', () => {
  it('leaves the room and clears the call, so the next session starts unmuted', async () => {
    const h = await setup();
    h.api.signOut.mockResolvedValue(undefined as never);
    await h.store.actions.joinRoom('room-a');
    await h.store.actions.toggleDeafen();
    await h.store.actions.logout();
    await vi.runOnlyPendingTimersAsync();
    const c = call(h);
    expect([c.connectedRoomId, c.selfMuted, c.selfDeafened, Object.keys(c.voiceStateByUser)]).toEqual([
      null,
      false,
      false,
      [],
    ]);
    expect([h.engine.isMuted, h.engine.isDeafened]).toEqual([false, false]);
    expect(h.rooms[0]!.disconnected).toBe(true);
  });
});
