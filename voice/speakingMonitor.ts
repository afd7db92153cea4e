// Who is speaking in the call: one level tap per audible microphone, read on
// a short timer; the engine hears of changes of the set only.
import type { EngineCore } from './engineCore';
import { isRemoteAudio } from './engineCore';
import { getPublication, Source, type LkRemotePublication, type LkRoom, type LkTrack } from './room';
import { isSpeaking, sameSet, SPEAK_RMS, SPEAK_TICK_MS, type LevelTap, type SpeakingAudio } from './speaking';

/** The own microphone as the monitor reads it. */
export interface OwnMicrophone {
  track: LkTrack | undefined;
  /** What is actually sent: the processed track when a processor is attached. */
  media: MediaStreamTrack | undefined;
}

export class SpeakingMonitor {
  private audio: SpeakingAudio | null = null;
  private readonly analysers = new Map<string, { track: MediaStreamTrack; tap: LevelTap }>();
  private readonly lastVoice = new Map<string, number>();
  private emitted = new Set<string>();
  private timer: ReturnType<typeof setInterval> | null = null;

  /**
   * @param ownMicrophone the own microphone right now.
   * @param wake wakes other suspended audio at a user gesture.
   */
  constructor(
    private readonly core: EngineCore,
    private readonly ownMicrophone: () => OwnMicrophone,
    private readonly wake: () => void,
  ) {}

  /** The audio context of the level taps, once created. */
  get context(): AudioContext | undefined {
    return this.audio?.context;
  }

  /** Creates the audio for the taps on first use (a user gesture is under way), or wakes it. */
  ensureAudio(): void {
    if (this.audio) {
      this.audio.resume();
      return;
    }
    try {
      this.audio = this.core.deps.createSpeakingAudio();
    } catch {
      return;
    }
    const wake = () => {
      this.audio?.resume();
      this.wake();
    };
    this.core.deps.gestureTarget?.addEventListener('pointerdown', wake, true);
    this.core.deps.gestureTarget?.addEventListener('keydown', wake, true);
  }

  /** Taps `track` for `id` unless that very track is already tapped. */
  attach(id: string, track: MediaStreamTrack | undefined): void {
    if (track && this.analysers.get(id)?.track === track) return;
    this.detach(id);
    if (!this.audio || !track) return;
    try {
      this.analysers.set(id, { track, tap: this.audio.tap(track) });
    } catch {
      // no analyser: never shown as speaking
    }
  }

  detach(id: string): void {
    this.analysers.get(id)?.tap.disconnect();
    this.analysers.delete(id);
    this.lastVoice.delete(id);
  }

  /**
   * The microphone track each audible user has right now. Read from the room
   * on every tick rather than kept from events: tracks arrive while a join is
   * still settling, and a resubscribed or unmuted microphone comes back as a
   * fresh media track that an analyser on the old one would never hear.
   */
  private audibleMicrophones(room: LkRoom): Map<string, MediaStreamTrack> {
    const mics = new Map<string, MediaStreamTrack>();
    const own = this.ownMicrophone();
    // Gated or muted audio must read as silent.
    if (own.track && !own.track.isMuted && own.media) mics.set(room.localParticipant.identity, own.media);
    for (const p of room.remoteParticipants.values()) {
      const pub = getPublication(p, Source.Microphone) as Partial<LkRemotePublication> | undefined;
      const track = pub?.track;
      if (!isRemoteAudio(track) || track.isMuted || pub?.isSubscribed === false) continue;
      mics.set(p.identity, track.mediaStreamTrack);
    }
    return mics;
  }

  private syncAnalysers(): void {
    const room = this.core.room();
    if (!room) return;
    const mics = this.audibleMicrophones(room);
    for (const id of [...this.analysers.keys()]) if (!mics.has(id)) this.detach(id);
    for (const [id, track] of mics) this.attach(id, track);
  }

  /** One pass of the loop. */
  tick(now = Date.now()): void {
    this.audio?.resume();
    this.syncAnalysers();
    const speaking = new Set<string>();
    for (const [id, { tap }] of this.analysers) {
      let rms = 0;
      try {
        rms = tap.rms();
      } catch {
        rms = 0;
      }
      if (rms > SPEAK_RMS) this.lastVoice.set(id, now);
      if (isSpeaking(this.lastVoice.get(id), now)) speaking.add(id);
    }
    if (!sameSet(speaking, this.emitted)) {
      this.emitted = speaking;
      this.core.emit('speakingChanged', new Set(speaking));
    }
  }

  start(): void {
    // Only the timer restarts here: analysers of tracks that arrived during
    // the join are already in place and must stay.
    if (this.timer) clearInterval(this.timer);
    this.timer = setInterval(() => this.tick(), SPEAK_TICK_MS);
  }

  stop(): void {
    if (this.timer) clearInterval(this.timer);
    this.timer = null;
    for (const id of [...this.analysers.keys()]) this.detach(id);
    this.lastVoice.clear();
    this.emitted = new Set();
  }
}
