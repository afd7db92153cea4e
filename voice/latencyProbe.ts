// The call's round trip to the media server, read from the microphone
// track's statistics every few seconds.
import type { EngineCore } from './engineCore';
import type { LkTrack } from './room';
import { rttFromReport } from './share';

export const LATENCY_INTERVAL_MS = 2000;

export class LatencyProbe {
  private timer: ReturnType<typeof setInterval> | null = null;

  constructor(
    private readonly core: EngineCore,
    private readonly micTrack: () => LkTrack | undefined,
  ) {}

  start(): void {
    this.stop();
    this.timer = setInterval(() => void this.probe(), LATENCY_INTERVAL_MS);
  }

  stop(): void {
    if (this.timer) clearInterval(this.timer);
    this.timer = null;
  }

  async probe(): Promise<void> {
    const room = this.core.room();
    const track = this.micTrack();
    if (!room || !track) return;
    try {
      const rtt = rttFromReport(await track.getRTCStatsReport());
      if (rtt !== null && this.core.room() === room) this.core.emit('latency', rtt);
    } catch {
      // no statistics this time
    }
  }
}
