import type { Keybind, KeybindAction } from '../../voice/keybinds';
import type { LkTrack } from '../../voice/room';
import type { AudioDeviceKind, GateSettings, NoiseMode, StreamStats } from '../../voice/types';
import type { RoomParticipant } from '../types';

/** What views do with the own call. */
export interface CallActions {
  joinRoom(roomId: string): Promise<void>;
  leaveRoom(): Promise<void>;
  toggleMute(): Promise<void>;
  toggleDeafen(): Promise<void>;
  toggleScreenShare(): Promise<void>;
  switchShareSource(): Promise<void>;
  dismissShareLost(): void;
  toggleCamera(): Promise<void>;
  watchStream(sharerId: string, watching: boolean): void;
  participantsOf(roomId: string): readonly RoomParticipant[];
  cameraTrackOf(userId: string): LkTrack | undefined;
  screenTrackOf(userId: string): LkTrack | undefined;
  screenStatsOf(userId: string): Promise<StreamStats | null>;
  setAudioDevice(kind: AudioDeviceKind, deviceId: string): Promise<void>;
  getUserVolume(userId: string): number;
  setUserVolume(userId: string, volume: number): void;
  getStreamVolume(userId: string): number;
  setStreamVolume(userId: string, volume: number): void;
  enableAudio(): Promise<void>;
  setNoiseMode(mode: NoiseMode): Promise<void>;
  setMicGate(settings: GateSettings): Promise<void>;
  setKeybind(action: KeybindAction, binding: Keybind | null): void;
  /** Releases the system-wide hotkeys while true (a shortcut is being recorded); registers them again after. */
  holdHotkeys(held: boolean): void;
}
