// Playing the others: one audio element per remote audio track, at the
// volume chosen per person (voice) or per stream (shared audio), silent
// while deafened.
import { isRemoteAudio, safeSet, type EngineCore } from './engineCore';
import { Source, type LkParticipant, type LkPublication, type LkTrack } from './room';
import { clampVolume, KEYS, parseVolumes } from './settings';
import type { SpeakingMonitor } from './speakingMonitor';

export class Playback {
  private readonly userVolumes: Map<string, number>;
  private readonly streamVolumes = new Map<string, number>();
  private readonly audioElements = new Map<LkTrack, HTMLMediaElement>();

  constructor(
    private readonly core: EngineCore,
    private readonly speaking: SpeakingMonitor,
    private readonly deafened: () => boolean,
  ) {
    this.userVolumes = parseVolumes(core.deps.prefs.get(KEYS.volumes));
  }

  trackSubscribed(track: LkTrack, pub: LkPublication, p: LkParticipant): void {
    if (!isRemoteAudio(track)) return;
    try {
      const el = track.attach();
      this.audioElements.set(track, el);
    } catch {
      // no sink: this track stays silent
    }
    track.setVolume(this.volumeFor(p.identity, pub.source));
    if (pub.source === Source.Microphone) this.speaking.attach(p.identity, track.mediaStreamTrack);
  }

  trackUnsubscribed(track: LkTrack, pub: LkPublication, p: LkParticipant): void {
    if (track.kind === 'audio') {
      const el = this.audioElements.get(track);
      this.audioElements.delete(track);
      el?.remove();
      if (pub.source === Source.Microphone) this.speaking.detach(p.identity);
    }
    try {
      track.detach();
    } catch {
      // nothing attached
    }
  }

  /** Drops every sink of the call that ended. */
  detachAll(): void {
    for (const [track, el] of this.audioElements) {
      try {
        track.detach();
        el.remove();
      } catch {
        // sink already gone
      }
    }
    this.audioElements.clear();
  }

  private volumeFor(id: string, source: string): number {
    if (this.deafened()) return 0;
    if (source === Source.ScreenShareAudio) return this.streamVolumes.get(id) ?? 1;
    return this.userVolumes.get(id) ?? 1;
  }

  applyAllVolumes(): void {
    const room = this.core.room();
    if (!room) return;
    for (const p of room.remoteParticipants.values()) {
      for (const pub of p.trackPublications.values()) {
        if (pub.kind !== 'audio' || !isRemoteAudio(pub.track)) continue;
        pub.track.setVolume(this.volumeFor(p.identity, pub.source));
      }
    }
  }

  getUserVolume(id: string): number {
    return this.userVolumes.get(id) ?? 1;
  }

  setUserVolume(id: string, v: number): void {
    this.userVolumes.set(id, clampVolume(v));
    safeSet(this.core.deps.prefs, KEYS.volumes, JSON.stringify(Object.fromEntries(this.userVolumes)));
    this.applyAllVolumes();
  }

  getStreamVolume(id: string): number {
    return this.streamVolumes.get(id) ?? 1;
  }

  setStreamVolume(id: string, v: number): void {
    this.streamVolumes.set(id, clampVolume(v));
    this.applyAllVolumes();
  }
}
