// Video elements fed by room tracks, and the statistics badge poll.
import { useEffect, useRef, useState } from 'react';
import type { LkTrack } from '../../voice/room';
import type { StreamStats } from '../../voice/types';
import { useSessionActions } from '../session';

export function VideoView({
  track,
  fit,
  muted,
  tick,
  onDoubleClick,
}: {
  track: LkTrack;
  fit: 'cover' | 'contain';
  muted: boolean;
  tick: number;
  onDoubleClick?: () => void;
}) {
  const ref = useRef<HTMLVideoElement>(null);
  useEffect(() => {
    const el = ref.current;
    if (!el) return;
    // Attached again on every room change: a replaced track must be picked up.
    try {
      track.attach(el);
    } catch {
      return;
    }
    return () => {
      try {
        (track as unknown as { detach(el: HTMLMediaElement): void }).detach(el);
      } catch {
        // already detached
      }
    };
  }, [track, tick]);
  return (
    <video
      ref={ref}
      className={`voice-video fit-${fit}`}
      autoPlay
      playsInline
      muted={muted}
      onDoubleClick={onDoubleClick}
    />
  );
}

/** Statistics of a shown stream, read every second while `active`. */
export function useStreamStats(userId: string, active: boolean): StreamStats | null {
  const actions = useSessionActions();
  const [stats, setStats] = useState<StreamStats | null>(null);
  useEffect(() => {
    if (!active) return;
    let live = true;
    const read = () =>
      void actions.screenStatsOf(userId).then(
        (s) => live && setStats(s),
        () => live && setStats(null),
      );
    read();
    const timer = setInterval(read, 1000);
    return () => {
      live = false;
      clearInterval(timer);
      setStats(null);
    };
  }, [actions, userId, active]);
  return active ? stats : null;
}

/** Toggles full screen of an element; false when the platform refuses. */
export function toggleFullscreen(el: Element | null): void {
  if (!el) return;
  if (document.fullscreenElement === el) void document.exitFullscreen().catch(() => undefined);
  else void el.requestFullscreen?.().catch(() => undefined);
}

export function useIsFullscreen(ref: React.RefObject<Element | null>): boolean {
  const [full, setFull] = useState(false);
  useEffect(() => {
    const on = () => setFull(!!ref.current && document.fullscreenElement === ref.current);
    document.addEventListener('fullscreenchange', on);
    return () => document.removeEventListener('fullscreenchange', on);
  }, [ref]);
  return full;
}
