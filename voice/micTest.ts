// The settings tab's microphone test: a capture of its own, independent of
// any call, measured once per display frame.
export const MIC_TEST_WINDOW = 512;

/** Held level: rises at once, falls smoothly. */
export function smoothLevel(held: number, next: number): number {
  return next > held ? next : held * 0.7 + next * 0.3;
}

export function rmsDb(samples: Float32Array): number {
  let sum = 0;
  for (let i = 0; i < samples.length; i++) sum += samples[i]! * samples[i]!;
  const rms = samples.length ? Math.sqrt(sum / samples.length) : 0;
  return rms > 1e-6 ? 20 * Math.log10(rms) : -100;
}

/**
 * Starts the test on `deviceId` (the default device when empty) and reports
 * the held level, rounded, at most every 80 ms. Returns the stop function;
 * a capture that cannot be opened reports −100 once.
 */
export function startMicTest(deviceId: string | undefined, onLevel: (db: number) => void): () => void {
  let stopped = false;
  let stream: MediaStream | null = null;
  let ctx: AudioContext | null = null;
  let raf = 0;
  const stop = () => {
    stopped = true;
    cancelAnimationFrame(raf);
    stream?.getTracks().forEach((t) => t.stop());
    void ctx?.close().catch(() => undefined);
    onLevel(-100);
  };
  (async () => {
    try {
      stream = await navigator.mediaDevices.getUserMedia({
        audio: deviceId ? { deviceId: { exact: deviceId } } : true,
      });
      if (stopped) return stream.getTracks().forEach((t) => t.stop());
      ctx = new AudioContext();
      const analyser = ctx.createAnalyser();
      analyser.fftSize = MIC_TEST_WINDOW;
      ctx.createMediaStreamSource(stream).connect(analyser);
      const buf = new Float32Array(MIC_TEST_WINDOW);
      let held = -100;
      let lastSent = 0;
      const tick = (now: number) => {
        if (stopped) return;
        analyser.getFloatTimeDomainData(buf);
        held = smoothLevel(held, rmsDb(buf));
        if (now - lastSent >= 80) {
          lastSent = now;
          onLevel(Math.round(held));
        }
        raf = requestAnimationFrame(tick);
      };
      raf = requestAnimationFrame(tick);
    } catch {
      if (!stopped) onLevel(-100);
    }
  })();
  return stop;
}
