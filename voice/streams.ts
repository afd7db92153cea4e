// Video in a call: the own camera and screen share, and which of the others'
// streams are watched (a stream is received only while watched).
import type { EngineCore } from './engineCore';
import {
  callLocal,
  getPublication,
  Source,
  type LkParticipant,
  type LkPublication,
  type LkRemotePublication,
  type LkTrack,
  type TrackSource,
} from './room';
import { readShareAudio, readSharePreset } from './settings';
import { reportEntries, SHARE_PRESETS, statsFromReport } from './share';
import type { StreamStats } from './types';

export class Streams {
  private watching = new Set<string>();
  /** True while the own share is being stopped on purpose (its end is not a loss). */
  stopping = false;

  constructor(private readonly core: EngineCore) {}

  get localSharing(): boolean {
    return this.core.room()?.localParticipant.isScreenShareEnabled ?? false;
  }

  get localCameraOn(): boolean {
    return this.core.room()?.localParticipant.isCameraEnabled ?? false;
  }

  get watchedIds(): Set<string> {
    return new Set(this.watching);
  }

  /** Nothing is watched in the next call. */
  reset(): void {
    this.watching = new Set();
  }

  // ---- camera ----

  async setCameraEnabled(on: boolean): Promise<boolean> {
    const room = this.core.room();
    if (!room) return false;
    try {
      await callLocal(room.localParticipant, 'setCameraEnabled', on, {
        resolution: { width: 640, height: 360, frameRate: 20 },
      });
    } catch {
      // camera refused or missing
    }
    this.core.emit('roomChanged');
    return room.localParticipant.isCameraEnabled;
  }

  cameraTrackOf(id: string): LkTrack | undefined {
    const t = this.videoTrackOf(id, Source.Camera);
    return t && !t.isMuted ? t : undefined;
  }

  videoTrackOf(id: string, source: TrackSource): LkTrack | undefined {
    const room = this.core.room();
    if (!room) return undefined;
    const p: LkParticipant | undefined =
      room.localParticipant.identity === id ? room.localParticipant : room.remoteParticipants.get(id);
    return p ? getPublication(p, source)?.track : undefined;
  }

  // ---- watching ----

  isStreamSource(pub: LkPublication): boolean {
    return pub.source === Source.ScreenShare || pub.source === Source.ScreenShareAudio;
  }

  applyStreamSubscription(pub: LkPublication, p: LkParticipant): void {
    if (!this.isStreamSource(pub)) return;
    const remote = pub as Partial<LkRemotePublication>;
    if (typeof remote.setSubscribed !== 'function') return;
    try {
      remote.setSubscribed(this.watching.has(p.identity));
    } catch {
      // publication already gone
    }
  }

  watchStream(id: string, watching: boolean): void {
    if (watching) this.watching.add(id);
    else this.watching.delete(id);
    const room = this.core.room();
    if (!room) return;
    const p = room.remoteParticipants.get(id);
    if (p) for (const pub of p.trackPublications.values()) this.applyStreamSubscription(pub, p);
    this.core.emit('roomChanged');
  }

  isWatching(id: string): boolean {
    return this.watching.has(id);
  }

  // ---- screen sharing ----

  private async publishShare(withSound: boolean): Promise<boolean> {
    const room = this.core.room();
    if (!room) return false;
    const prefs = this.core.deps.prefs;
    const preset = SHARE_PRESETS[readSharePreset(prefs)];
    const audio = readShareAudio(prefs)
      ? { echoCancellation: false, noiseSuppression: false, autoGainControl: false, restrictOwnAudio: true }
      : false;
    try {
      await callLocal(
        room.localParticipant,
        'setScreenShareEnabled',
        true,
        {
          audio,
          resolution: { width: preset.width, height: preset.height, frameRate: preset.fps },
          contentHint: preset.hint,
          systemAudio: audio ? 'include' : 'exclude',
        },
        {
          screenShareEncoding: { maxBitrate: preset.bitrate, maxFramerate: preset.fps },
          degradationPreference: preset.hint === 'motion' ? 'maintain-framerate' : 'maintain-resolution',
        },
      );
    } catch {
      return false;
    }
    if (!room.localParticipant.isScreenShareEnabled) return false;
    const track = getPublication(room.localParticipant, Source.ScreenShare)?.track;
    try {
      await track?.mediaStreamTrack.applyConstraints({
        width: { ideal: preset.width, max: preset.width },
        height: { ideal: preset.height, max: preset.height },
        frameRate: { ideal: preset.fps, max: preset.fps },
      });
    } catch {
      // the capture keeps what the platform gives
    }
    if (withSound) this.core.deps.play('shareStart');
    return true;
  }

  startScreenShare(): Promise<boolean> {
    return this.publishShare(true);
  }

  private async disableShare(): Promise<void> {
    const room = this.core.room();
    if (!room) return;
    this.stopping = true;
    try {
      await callLocal(room.localParticipant, 'setScreenShareEnabled', false);
    } catch {
      // already stopped
    } finally {
      this.stopping = false;
    }
  }

  async stopScreenShare(): Promise<void> {
    if (!this.localSharing) return;
    await this.disableShare();
    this.core.deps.play('shareStop');
  }

  async switchScreenShareSource(): Promise<boolean> {
    if (!this.localSharing) return false;
    await this.disableShare();
    return this.publishShare(false);
  }

  screenTrackOf(id: string): LkTrack | undefined {
    return this.videoTrackOf(id, Source.ScreenShare);
  }

  async screenStatsOf(id: string): Promise<StreamStats | null> {
    const track = this.screenTrackOf(id);
    if (!track) return null;
    try {
      const report = await track.getRTCStatsReport();
      return statsFromReport(reportEntries(report), track.currentBitrate);
    } catch {
      return null;
    }
  }
}
