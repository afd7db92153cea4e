// The call state: the voice half of the session snapshot, and the pure
// changes of it that more than one handler makes.
import type { VoiceState } from '../../model';
import { KEYBINDS_KEY, parseKeybinds, type Keybinds } from '../../voice/keybinds';
import { readGateSettings, readNoiseMode } from '../../voice/settings';
import type { GateSettings, NoiseMode } from '../../voice/types';

export interface CallState {
  /** Voice room the voice engine is connected to. */
  connectedRoomId: string | null;
  selfMuted: boolean;
  selfDeafened: boolean;
  joiningRoomId: string | null;
  sharing: boolean;
  shareLost: boolean;
  speakingIds: ReadonlySet<string>;
  latencyMs: number;
  audioBlocked: boolean;
  cameraOn: boolean;
  watchingIds: ReadonlySet<string>;
  /** Names of the people watching the own stream. */
  myViewers: readonly string[];
  noiseMode: NoiseMode;
  micGate: GateSettings;
  keybinds: Keybinds;
  roomTick: number;
  /** Everyone in voice; only entries with a room. */
  voiceStateByUser: Readonly<Record<string, VoiceState>>;
  /** Viewer id → name of the people watching the own stream. */
  viewersById: Readonly<Record<string, string>>;
}

export const EMPTY_SET: ReadonlySet<string> = new Set();

const NO_PREFS = { get: () => null };

/** Out of any call; the noise, gate and shortcut settings read from the preferences. */
export function initialCall(prefs: { get(key: `vorna.${string}`): string | null } = NO_PREFS): CallState {
  return {
    connectedRoomId: null,
    selfMuted: false,
    selfDeafened: false,
    joiningRoomId: null,
    sharing: false,
    shareLost: false,
    speakingIds: EMPTY_SET,
    latencyMs: 0,
    audioBlocked: false,
    cameraOn: false,
    watchingIds: EMPTY_SET,
    myViewers: [],
    noiseMode: readNoiseMode(prefs),
    micGate: readGateSettings(prefs),
    keybinds: parseKeybinds(prefs.get(KEYBINDS_KEY)),
    roomTick: 0,
    voiceStateByUser: {},
    viewersById: {},
  };
}

/** After a sign-out: nobody in voice, the own flags cleared; the settings stay. */
export function signedOutCall(call: CallState): CallState {
  return {
    ...call,
    connectedRoomId: null,
    selfMuted: false,
    selfDeafened: false,
    sharing: false,
    voiceStateByUser: {},
  };
}

export function upsertVoiceState(
  map: Readonly<Record<string, VoiceState>>,
  vs: VoiceState,
): Readonly<Record<string, VoiceState>> {
  const next = { ...map };
  if (vs.roomId === null) delete next[vs.userId];
  else next[vs.userId] = vs;
  return next;
}

export function withViewers(call: CallState, viewersById: Readonly<Record<string, string>>): CallState {
  return { ...call, viewersById, myViewers: Object.values(viewersById) };
}
