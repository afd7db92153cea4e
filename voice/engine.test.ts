import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { VoiceEngine, type VoiceEvents } from './engine';
import { FakeProcessor, FakeRoom, FakeSpeakingAudio, FakeTrack, MemoryPrefs } from './testing/fakeRoom';

type Ev = [keyof VoiceEvents, unknown];

function setup(
  init: { prefs?: Record<string, string>; onCreate?: (room: FakeRoom) => void; unbuildable?: boolean } = {},
) {
  const rooms: FakeRoom[] = [];
  const tokens: string[] = [];
  const sounds: string[] = [];
  const events: Ev[] = [];
  const processors: FakeProcessor[] = [];
  const preloads: boolean[] = [];
  const captures: unknown[] = [];
  const micTracks: FakeTrack[] = [];
  const speak = new FakeSpeakingAudio();
  const prefs = new MemoryPrefs(init.prefs);
  let failToken = false;
  let tokenHold: Promise<void> | null = null;
  const engine = new VoiceEngine({
    createRoom: async (o) => {
      const r = new FakeRoom(o, 'me');
      rooms.push(r);
      init.onCreate?.(r);
      return r.asRoom();
    },
    createMicTrack: async (options) => {
      captures.push(options);
      if (last().localParticipant.failMic) throw new Error('no microphone');
      const track = new FakeTrack('audio', 'microphone', false);
      micTracks.push(track);
      return track as never;
    },
    fetchToken: async (id) => {
      tokens.push(id);
      if (tokenHold) await tokenHold;
      if (failToken) throw new Error('403');
      return { livekitUrl: 'ws://lk', token: `tok-${id}` };
    },
    play: (s) => sounds.push(s),
    prefs,
    createSpeakingAudio: () => speak,
    createMicProcessor: (o) => {
      const p = new FakeProcessor(o, init.unbuildable);
      processors.push(p);
      return p;
    },
    gestureTarget: null,
    preload: async (rnnoise) => void preloads.push(rnnoise),
  });
  const names: Array<keyof VoiceEvents> = [
    'connected',
    'disconnected',
    'roomChanged',
    'shareEnded',
    'speakingChanged',
    'audioBlocked',
    'latency',
  ];
  for (const n of names) engine.on(n, ((a: unknown) => events.push([n, a])) as never);
  const last = () => rooms[rooms.length - 1]!;
  const count = (n: keyof VoiceEvents) => events.filter((e) => e[0] === n).length;
  const micTrack = () =>
    last().localParticipant.getTrackPublication('microphone')?.track as FakeTrack | undefined;
  return {
    engine,
    rooms,
    last,
    tokens,
    sounds,
    events,
    processors,
    preloads,
    captures,
    micTracks,
    speak,
    prefs,
    count,
    micTrack,
    /** Token requests fail from now on, or answer again with `false`. */
    failToken: (fail = true) => (failToken = fail),
    /** Holds token answers until the returned function is called. */
    holdToken: () => {
      let release!: () => void;
      tokenHold = new Promise((r) => (release = r));
      return () => release();
    },
  };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('join and leave', () => {
  it('connects with the engine room options, publishes the mic, plays join and emits connected', async () => {
    const t = setup({
      prefs: { 'vorna.micId': 'mic-2', 'vorna.speakerId': 'spk-1', 'vorna.noiseMode': 'browser' },
    });
    await t.engine.join('r1');
    expect(t.tokens).toEqual(['r1']);
    expect(t.last().connectedTo).toEqual({ url: 'ws://lk', token: 'tok-r1' });
    expect(t.last().options).toEqual({
      adaptiveStream: false,
      dynacast: true,
      webAudioMix: true,
      audioCaptureDefaults: { deviceId: 'mic-2', echoCancellation: true, noiseSuppression: true },
      audioOutput: { deviceId: 'spk-1' },
    });
    expect(t.micTrack()?.isMuted).toBe(false);
    expect(t.engine.roomId).toBe('r1');
    expect(t.sounds).toEqual(['join']);
    expect(t.events.filter((e) => e[0] === 'connected')).toEqual([['connected', 'r1']]);
  });

  it('does nothing when joining the room it is already in', async () => {
    const t = setup();
    await t.engine.join('r1');
    await t.engine.join('r1');
    expect(t.tokens).toEqual(['r1']);
    expect(t.sounds).toEqual(['join']);
  });

  it('switches rooms without disconnected or the leave sound, and ignores the old room afterwards', async () => {
    const t = setup();
    await t.engine.join('a');
    const first = t.last();
    await t.engine.join('b');
    expect(first.disconnected).toBe(true);
    expect(t.count('disconnected')).toBe(0);
    expect(t.sounds).toEqual(['join', 'join']);
    expect(t.events.filter((e) => e[0] === 'connected').map((e) => e[1])).toEqual(['a', 'b']);
    // A late Disconnected of the replaced room changes nothing.
    first.emit('disconnected');
    first.emit('localTrackUnpublished', { source: 'screen_share' });
    expect(t.count('disconnected')).toBe(0);
    expect(t.count('shareEnded')).toBe(0);
    expect(t.engine.roomId).toBe('b');
  });

  it('reports disconnected exactly once when the current room drops', async () => {
    const t = setup();
    await t.engine.join('a');
    t.last().emit('disconnected');
    await vi.runOnlyPendingTimersAsync();
    expect(t.count('disconnected')).toBe(1);
    expect(t.engine.connected).toBe(false);
    expect(t.sounds).toEqual(['join']);
  });

  it('leave plays the sound and emits disconnected once; leaving again does nothing', async () => {
    const t = setup();
    await t.engine.leave();
    expect(t.sounds).toEqual([]);
    await t.engine.join('a');
    await t.engine.leave();
    await t.engine.leave();
    expect(t.sounds).toEqual(['join', 'leave']);
    expect(t.count('disconnected')).toBe(1);
  });

  it.each(['token', 'connect'])('passes a %s failure to the caller and stays idle', async (what) => {
    // Only the first room refuses to connect.
    const t = setup({ onCreate: (r) => (r.failConnect = what === 'connect' && t.rooms.length === 1) });
    if (what === 'token') t.failToken();
    await expect(t.engine.join('a')).rejects.toThrow();
    expect(t.engine.connected).toBe(false);
    expect(t.count('connected')).toBe(0);
    expect(t.count('disconnected')).toBe(0);
    expect(t.sounds).toEqual([]);
    // The next attempt is not blocked by the failed one.
    t.failToken(false);
    await t.engine.join('a');
    expect([t.engine.connected, t.engine.roomId]).toEqual([true, 'a']);
    expect(t.count('connected')).toBe(1);
    expect(t.sounds).toEqual(['join']);
  });

  it.each(['token', 'connect'])(
    'ends the call with disconnected when a switch fails at the %s',
    async (what) => {
      const t = setup({ onCreate: (r) => (r.failConnect = what === 'connect' && t.rooms.length > 1) });
      await t.engine.join('a');
      const first = t.last();
      if (what === 'token') t.failToken();
      await expect(t.engine.join('b')).rejects.toThrow();
      expect(first.disconnected).toBe(true);
      expect([t.engine.connected, t.engine.roomId]).toEqual([false, null]);
      expect(t.count('disconnected')).toBe(1);
      expect(t.sounds).toEqual(['join']);
    },
  );

  it.each([
    ['a first join', false],
    ['a switch', true],
  ])('never enters the room when left while the token of %s is on its way', async (_n, switching) => {
    const t = setup();
    if (switching) await t.engine.join('a');
    const release = t.holdToken();
    const joining = t.engine.join('b');
    const outcome = expect(joining).rejects.toThrow('join cancelled');
    await t.engine.leave();
    release();
    await outcome;
    expect(t.last().connectedTo === null || t.last().disconnected).toBe(true);
    expect(t.rooms.filter((r) => r.connectedTo && !r.disconnected)).toHaveLength(0);
    expect(t.engine.connected).toBe(false);
    expect(t.events.filter((e) => e[0] === 'connected').map((e) => e[1])).toEqual(switching ? ['a'] : []);
    // The listener still believed in the old room: it hears the call ended, once.
    expect(t.count('disconnected')).toBe(switching ? 1 : 0);
    // A later join is not hindered.
    await t.engine.join('c');
    expect(t.engine.roomId).toBe('c');
  });

  it('joins muted without enabling the microphone and keeps mute and deafen across calls', async () => {
    const t = setup();
    await t.engine.setDeafened(true);
    await t.engine.join('a');
    expect(t.micTrack()).toBeUndefined();
    await t.engine.leave();
    await t.engine.join('b');
    expect(t.micTrack()).toBeUndefined();
    expect(t.engine.isDeafened).toBe(true);
  });

  it('reports blocked playback when starting audio fails', async () => {
    const t = setup({ onCreate: (r) => (r.failStartAudio = true) });
    await t.engine.join('a');
    expect(t.events).toContainEqual(['audioBlocked', true]);
    t.last().failStartAudio = false;
    await t.engine.unblockAudio();
    expect(t.events[t.events.length - 1]).toEqual(['audioBlocked', false]);
  });
});

describe('device lists', () => {
  afterEach(() => vi.unstubAllGlobals());

  it.each([
    ['audioinput', [{ id: 'm1', label: 'Headset mic' }]],
    ['audiooutput', [{ id: 's1', label: 'Headset' }]],
  ] as const)(
    'asks for capture permission when %s labels are hidden, then lists them',
    async (kind, expected) => {
      let granted = false;
      const stopped: string[] = [];
      const devices = () => [
        { kind: 'audioinput', deviceId: 'm1', label: granted ? 'Headset mic' : '' },
        { kind: 'audiooutput', deviceId: 's1', label: granted ? 'Headset' : '' },
        { kind: 'videoinput', deviceId: 'c1', label: granted ? 'Camera' : '' },
      ];
      vi.stubGlobal('navigator', {
        mediaDevices: {
          enumerateDevices: async () => devices(),
          getUserMedia: async () => {
            granted = true;
            return { getTracks: () => [{ stop: () => stopped.push('mic') }] };
          },
        },
      });
      expect(await VoiceEngine.listAudioDevices(kind)).toEqual(expected);
      // The permission capture is released at once.
      expect(stopped).toEqual(['mic']);
    },
  );

  it('gives an empty list when devices cannot be listed', async () => {
    vi.stubGlobal('navigator', {
      mediaDevices: { enumerateDevices: async () => Promise.reject(new Error('denied')) },
    });
    expect(await VoiceEngine.listAudioDevices('audiooutput')).toEqual([]);
  });
});

describe('warm-up before the first join', () => {
  afterEach(() => vi.unstubAllGlobals());

  it.each([
    ['rnnoise', [true]],
    ['browser', [false]],
  ])('loads the media code once when the page is idle (noise mode %s)', (mode, expected) => {
    const idle: Array<() => void> = [];
    vi.stubGlobal('requestIdleCallback', (cb: () => void) => idle.push(cb));
    const t = setup({ prefs: { 'vorna.noiseMode': mode } });
    t.engine.warmUp();
    t.engine.warmUp();
    expect(t.preloads).toEqual([]);
    for (const cb of idle) cb();
    expect(t.preloads).toEqual(expected);
  });

  it('does nothing where the page reports no idle time', () => {
    vi.stubGlobal('requestIdleCallback', undefined);
    const t = setup();
    t.engine.warmUp();
    expect(t.preloads).toEqual([]);
  });
});

describe('volumes and deafen', () => {
  async function inCall() {
    const t = setup({ prefs: { 'vorna.volumes': '{"ana":1.5}' } });
    await t.engine.join('a');
    const ana = t.last().addRemote('ana', 'microphone', 'screen_share_audio');
    const bob = t.last().addRemote('bob', 'microphone');
    t.engine.watchStream('ana', true);
    t.engine.setStreamVolume('ana', 0.5);
    t.last().subscribeAll(ana);
    t.last().subscribeAll(bob);
    const vol = (p: string, s: string) =>
      t.last().remoteParticipants.get(p)!.getTrackPublication(s)!.track!.volume;
    return { t, vol };
  }

  it('plays each track at its user or stream volume', async () => {
    const { vol } = await inCall();
    expect([vol('ana', 'microphone'), vol('ana', 'screen_share_audio'), vol('bob', 'microphone')]).toEqual([
      1.5, 0.5, 1,
    ]);
  });

  it('deafen silences every track and the microphone; undeafen restores each volume', async () => {
    const { t, vol } = await inCall();
    await t.engine.setDeafened(true);
    expect([vol('ana', 'microphone'), vol('ana', 'screen_share_audio'), vol('bob', 'microphone')]).toEqual([
      0, 0, 0,
    ]);
    expect(t.micTrack()?.isMuted).toBe(true);
    // A track arriving while deafened starts silent too.
    const cid = t.last().addRemote('cid', 'microphone');
    t.last().subscribeAll(cid);
    expect(vol('cid', 'microphone')).toBe(0);
    await t.engine.setDeafened(false);
    expect([
      vol('ana', 'microphone'),
      vol('ana', 'screen_share_audio'),
      vol('bob', 'microphone'),
      vol('cid', 'microphone'),
    ]).toEqual([1.5, 0.5, 1, 1]);
    expect(t.micTrack()?.isMuted).toBe(false);
  });

  it.each([
    [2.5, 2],
    [-1, 0],
    [0.75, 0.75],
  ])('stores user volume %f as %f and persists the table', async (v, stored) => {
    const { t, vol } = await inCall();
    t.engine.setUserVolume('bob', v);
    expect(t.engine.getUserVolume('bob')).toBe(stored);
    expect(vol('bob', 'microphone')).toBe(stored);
    expect(JSON.parse(t.prefs.get('vorna.volumes')!)).toEqual({ ana: 1.5, bob: stored });
    expect(t.engine.getUserVolume('nobody')).toBe(1);
  });

  it('reads an unreadable volume table as empty', () => {
    const t = setup({ prefs: { 'vorna.volumes': '{oops' } });
    expect(t.engine.getUserVolume('ana')).toBe(1);
  });
});

describe('speaking detection', () => {
  it('keeps a voice heard at one tick for three more ticks and emits only on change', async () => {
    const t = setup();
    await t.engine.join('a');
    const ana = t.last().addRemote('ana', 'microphone');
    t.last().subscribeAll(ana);
    const anaTrack = ana.getTrackPublication('microphone')!.track!;
    const sets: string[][] = [];
    t.engine.on('speakingChanged', (s) => sets.push([...s].sort()));
    const base = 1_000_000;
    t.speak.levels.set(anaTrack.mediaStreamTrack.id, 0.05);
    t.engine.speakingTick(base);
    t.speak.levels.set(anaTrack.mediaStreamTrack.id, 0.001);
    for (let i = 1; i <= 3; i++) t.engine.speakingTick(base + i * 100);
    expect(sets).toEqual([['ana']]);
    t.engine.speakingTick(base + 400);
    expect(sets).toEqual([['ana'], []]);
    t.engine.speakingTick(base + 500);
    expect(sets.length).toBe(2);
  });

  it('hears a speaker whose microphone arrives while the join is still settling', async () => {
    // LiveKit delivers the tracks of users already in the room as soon as the
    // connection is up, usually before the own microphone is published.
    let ana: ReturnType<FakeRoom['addRemote']> | undefined;
    const t = setup({
      onCreate: (r) => {
        const connect = r.connect.bind(r);
        r.connect = async (url, token) => {
          await connect(url, token);
          ana = r.addRemote('ana', 'microphone');
          r.subscribeAll(ana);
        };
      },
    });
    await t.engine.join('a');
    const sets: string[][] = [];
    t.engine.on('speakingChanged', (s) => sets.push([...s]));
    t.speak.levels.set(ana!.getTrackPublication('microphone')!.track!.mediaStreamTrack.id, 0.05);
    t.engine.speakingTick(1000);
    expect(sets).toEqual([['ana']]);
  });

  it('taps a remote microphone afresh after a mute and lets go of one that left', async () => {
    const t = setup();
    await t.engine.join('a');
    const ana = t.last().addRemote('ana', 'microphone');
    t.last().subscribeAll(ana);
    const track = ana.getTrackPublication('microphone')!.track!;
    const mst = track.mediaStreamTrack.id;
    t.speak.levels.set(mst, 0.05);
    const speakingAt = (now: number) => {
      t.engine.speakingTick(now);
      return (
        (t.events.filter((e) => e[0] === 'speakingChanged').at(-1)?.[1] as Set<string> | undefined)?.has(
          'ana',
        ) ?? false
      );
    };
    expect(speakingAt(1000)).toBe(true);
    track.isMuted = true;
    expect(speakingAt(2000)).toBe(false);
    track.isMuted = false;
    expect(speakingAt(3000)).toBe(true);
    // Unmuted media may flow on a new pipeline: the analyser is rebuilt.
    expect(t.speak.tapped.filter((id) => id === mst)).toHaveLength(2);
    t.last().remoteParticipants.delete('ana');
    expect(speakingAt(4000)).toBe(false);
  });

  it('measures the own user on the sent track: never speaking while muted', async () => {
    const t = setup();
    await t.engine.join('a');
    const sets: string[][] = [];
    t.engine.on('speakingChanged', (s) => sets.push([...s]));
    t.speak.levels.set(t.micTrack()!.mediaStreamTrack.id, 0.3);
    t.engine.speakingTick(1000);
    expect(sets).toEqual([['me']]);
    await t.engine.setMuted(true);
    t.engine.speakingTick(2000);
    expect(sets).toEqual([['me'], []]);
  });

  it('runs every 100 ms only while connected', async () => {
    const t = setup();
    await t.engine.join('a');
    t.speak.levels.set(t.micTrack()!.mediaStreamTrack.id, 0.3);
    await vi.advanceTimersByTimeAsync(100);
    expect(t.count('speakingChanged')).toBe(1);
    await t.engine.leave();
    await vi.advanceTimersByTimeAsync(1000);
    expect(t.count('speakingChanged')).toBe(1);
  });
});

describe('microphone processing', () => {
  it('processes the microphone from the start of a rejoin', async () => {
    const t = setup({ prefs: { 'vorna.noiseMode': 'rnnoise' } });
    const publishedProcessed: boolean[] = [];
    for (const room of ['a', 'b']) {
      await t.engine.join(room);
      publishedProcessed.push(
        t.last().localParticipant.getTrackPublication('microphone')!.processedAtPublish,
      );
      expect(t.micTrack()!.processor).toBe(t.processors.at(-1));
      await t.engine.leave();
    }
    // One processor per call, each attached before its track was published.
    expect(publishedProcessed).toEqual([true, true]);
    expect(t.captures).toEqual([
      { echoCancellation: true, noiseSuppression: false },
      { echoCancellation: true, noiseSuppression: false },
    ]);
    expect(t.processors.map((p) => p.hasRnnoise)).toEqual([true, true]);
  });

  it('sends the raw capture and keeps no processor when its stages cannot be built', async () => {
    const t = setup({ prefs: { 'vorna.noiseMode': 'rnnoise' }, unbuildable: true });
    await t.engine.join('a');
    expect(t.count('connected')).toBe(1);
    // The capture meant for processing is released, then the plain one goes out.
    expect(t.micTracks.map((m) => m.stopped)).toEqual([true]);
    expect(t.last().localParticipant.micCalls).toEqual([
      { enabled: true, options: { echoCancellation: true, noiseSuppression: false } },
    ]);
    expect(t.micTrack()!.processor).toBeNull();
    expect(t.micTrack()!.isMuted).toBe(false);
    // A later settings change tries again rather than trusting the dead one.
    await t.engine.setGateSettings({ mode: 'manual', thresholdDb: -40 });
    expect(t.processors.length).toBeGreaterThan(1);
    expect(t.micTrack()!.processor).toBeNull();
  });

  it('sends the raw capture without a processor in "browser" mode with the gate off', async () => {
    const t = setup();
    await t.engine.join('a');
    expect(t.processors).toHaveLength(0);
    expect(t.micTrack()!.processor).toBeNull();
  });

  it('updates the running gate between auto and manual and removes it when turned off', async () => {
    const t = setup({ prefs: { 'vorna.micGate': '{"mode":"auto","thresholdDb":-50}' } });
    await t.engine.join('a');
    const p = t.processors[0]!;
    await t.engine.setGateSettings({ mode: 'manual', thresholdDb: -40 });
    expect(t.processors).toHaveLength(1);
    expect(p.gate).toEqual({ mode: 'manual', thresholdDb: -40 });
    await t.engine.setGateSettings({ mode: 'off', thresholdDb: -40 });
    expect(t.micTrack()!.processor).toBeNull();
    expect(t.prefs.get('vorna.micGate')).toBe('{"mode":"off","thresholdDb":-40}');
    await t.engine.setGateSettings({ mode: 'auto', thresholdDb: -40 });
    expect(t.micTrack()!.processor).toBe(t.processors[1]);
  });

  it('rebuilds the processor and restarts capture when noise mode changes to or from rnnoise', async () => {
    const t = setup({ prefs: { 'vorna.micGate': '{"mode":"manual","thresholdDb":-50}' } });
    await t.engine.join('a');
    await t.engine.setNoiseMode('rnnoise');
    expect(t.processors.map((p) => p.hasRnnoise)).toEqual([false, true]);
    expect(t.micTrack()!.processor).toBe(t.processors[1]);
    expect(t.micTrack()!.restartedWith).toEqual([{ echoCancellation: true, noiseSuppression: false }]);
    await t.engine.setNoiseMode('browser');
    expect(t.micTrack()!.restartedWith[1]).toEqual({ echoCancellation: true, noiseSuppression: true });
    expect(t.processors[2]!.hasRnnoise).toBe(false);
  });

  it('forwards level reports to every subscribed listener until unsubscribed', async () => {
    const t = setup({ prefs: { 'vorna.noiseMode': 'rnnoise' } });
    await t.engine.join('a');
    const got: number[] = [];
    const off = VoiceEngine.onMicLevel((l) => got.push(l.db));
    t.processors[0]!.opts.onLevel({ db: -30, threshold: -50, open: true });
    off();
    t.processors[0]!.opts.onLevel({ db: -20, threshold: -50, open: true });
    expect(got).toEqual([-30]);
  });

  it('stays in the room without a sent microphone when capture fails', async () => {
    const t = setup({ onCreate: (r) => (r.localParticipant.failMic = true) });
    await t.engine.join('a');
    expect(t.engine.connected).toBe(true);
    expect(t.micTrack()).toBeUndefined();
  });
});

describe('screen sharing and watching', () => {
  it('receives screen video and audio only of watched sharers', async () => {
    let ana!: ReturnType<FakeRoom['addRemote']>;
    const t = setup({
      onCreate: (r) => (ana = r.addRemote('ana', 'microphone', 'screen_share', 'screen_share_audio')),
    });
    await t.engine.join('a');
    const sub = () =>
      ['microphone', 'screen_share', 'screen_share_audio'].map((s) => ana.getTrackPublication(s)!.subscribed);
    expect(sub()).toEqual([undefined, false, false]);
    t.engine.watchStream('ana', true);
    expect(sub()).toEqual([undefined, true, true]);
    expect(t.engine.watchedIds).toEqual(new Set(['ana']));
    t.engine.watchStream('ana', false);
    expect(sub()).toEqual([undefined, false, false]);
    // A share published later follows the same rule.
    t.engine.watchStream('ana', true);
    const bob = t.last().addRemote('bob');
    const late = bob.add('screen_share', 'video');
    t.last().emit('trackPublished', late, bob);
    expect(late.subscribed).toBe(false);
    await t.engine.leave();
    expect(t.engine.watchedIds.size).toBe(0);
  });

  it('publishes with the stored preset and reports a capture ended by the system as lost', async () => {
    const t = setup({ prefs: { 'vorna.sharePreset': '1080p30', 'vorna.shareAudio': 'off' } });
    await t.engine.join('a');
    expect(await t.engine.startScreenShare()).toBe(true);
    const call = t.last().localParticipant.shareCalls[0]!;
    expect(call.options).toMatchObject({
      audio: false,
      resolution: { width: 1920, height: 1080, frameRate: 30 },
      contentHint: 'detail',
    });
    expect(call.publish).toEqual({
      screenShareEncoding: { maxBitrate: 5_000_000, maxFramerate: 30 },
      degradationPreference: 'maintain-resolution',
    });
    expect(t.sounds).toEqual(['join', 'shareStart']);
    t.last().localParticipant.endShareExternally();
    expect(t.count('shareEnded')).toBe(1);
  });

  it('does not take its own stop or a source switch for a lost share', async () => {
    const t = setup();
    await t.engine.join('a');
    await t.engine.startScreenShare();
    expect(await t.engine.switchScreenShareSource()).toBe(true);
    await t.engine.stopScreenShare();
    expect(t.count('shareEnded')).toBe(0);
    expect(t.sounds).toEqual(['join', 'shareStart', 'shareStop']);
    expect(await t.engine.switchScreenShareSource()).toBe(false);
  });

  it('fails a cancelled picker quietly', async () => {
    const t = setup({ onCreate: (r) => (r.localParticipant.failShare = true) });
    await t.engine.join('a');
    expect(await t.engine.startScreenShare()).toBe(false);
    expect(t.sounds).toEqual(['join']);
  });

  it('reads statistics from the largest video layer', async () => {
    const t = setup();
    await t.engine.join('a');
    await t.engine.startScreenShare();
    const track = t.last().localParticipant.getTrackPublication('screen_share')!.track!;
    track.currentBitrate = 2_345_678;
    track.stats = [
      { type: 'outbound-rtp', kind: 'video', frameWidth: 640, frameHeight: 360, framesPerSecond: 30 },
      { type: 'outbound-rtp', kind: 'video', frameWidth: 1280, frameHeight: 720, framesPerSecond: 59.6 },
      { type: 'outbound-rtp', kind: 'audio' },
    ];
    expect(await t.engine.screenStatsOf('me')).toEqual({ width: 1280, height: 720, fps: 60, kbps: 2346 });
    track.stats = [{ type: 'inbound-rtp', kind: 'video', frameWidth: 0 }];
    expect(await t.engine.screenStatsOf('me')).toBeNull();
  });
});

describe('latency probe', () => {
  it('reports the succeeded candidate pair every 2 s, at least 1 ms', async () => {
    const t = setup();
    await t.engine.join('a');
    t.micTrack()!.stats = [
      { type: 'candidate-pair', state: 'in-progress', currentRoundTripTime: 0.5 },
      { type: 'candidate-pair', state: 'succeeded', currentRoundTripTime: 0.0002 },
    ];
    await vi.advanceTimersByTimeAsync(2000);
    expect(t.events.filter((e) => e[0] === 'latency')).toEqual([['latency', 1]]);
    t.micTrack()!.stats = [{ type: 'candidate-pair', nominated: true, currentRoundTripTime: 0.0426 }];
    await vi.advanceTimersByTimeAsync(2000);
    expect(t.events.filter((e) => e[0] === 'latency').pop()).toEqual(['latency', 43]);
  });
});
