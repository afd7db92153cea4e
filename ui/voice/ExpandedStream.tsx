// One share enlarged over the stage, with its volume and controls; Escape closes it.
import { useEffect, useRef, useState } from 'react';
import type { RoomParticipant } from '../../state/types';
import { useSessionActions } from '../session';
import { Close, Speaker } from './icons';
import { statsLabel } from './layout';
import { toggleFullscreen, useStreamStats, VideoView } from './media';
import { TileButton, type StageCtx } from './tiles';

export function ExpandedStream({
  p,
  ctx,
  close,
  focus,
}: {
  p: RoomParticipant;
  ctx: StageCtx;
  close: () => void;
  focus: () => void;
}) {
  const actions = useSessionActions();
  const ref = useRef<HTMLDivElement>(null);
  const track = actions.screenTrackOf(p.id);
  const stats = useStreamStats(p.id, !!track);
  const [volume, setVolume] = useState(() => Math.round(actions.getStreamVolume(p.id) * 100));
  const closeRef = useRef(close);
  useEffect(() => {
    closeRef.current = close;
  });
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape' && !document.fullscreenElement) closeRef.current();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);
  return (
    <div className="expanded-backdrop" onClick={(e) => e.target === e.currentTarget && close()}>
      <div ref={ref} className="expanded vorna-zoom">
        <div className="expanded-video">
          {track ? (
            <VideoView
              track={track}
              fit="contain"
              muted={p.isSelf}
              tick={ctx.tick}
              onDoubleClick={() => toggleFullscreen(ref.current)}
            />
          ) : (
            <div className="stream-loading">Carregando…</div>
          )}
          <div className="name-tag">{p.isSelf ? 'Sua tela' : `Tela de ${p.name}`}</div>
          {stats ? <span className="tile-stats top-right">{statsLabel(stats)}</span> : null}
        </div>
        <div className="expanded-controls">
          {!p.isSelf ? (
            <label className="expanded-volume">
              <Speaker />
              <input
                type="range"
                min={0}
                max={200}
                step={5}
                value={volume}
                aria-label="Volume da live"
                onChange={(e) => {
                  const v = Number(e.target.value);
                  setVolume(v);
                  actions.setStreamVolume(p.id, v / 100);
                }}
              />
              <span className={volume > 100 ? 'accent-text' : ''}>{volume}%</span>
            </label>
          ) : null}
          <button
            type="button"
            className="btn-quiet"
            onClick={() => {
              focus();
              close();
            }}
          >
            Focar
          </button>
          <button type="button" className="btn-quiet" onClick={() => toggleFullscreen(ref.current)}>
            Tela cheia
          </button>
          <button
            type="button"
            className="btn-quiet"
            onClick={() => {
              close();
              if (p.isSelf) void actions.toggleScreenShare();
              else actions.watchStream(p.id, false);
            }}
          >
            {p.isSelf ? 'Parar de compartilhar' : 'Parar de assistir'}
          </button>
          <TileButton label="Fechar" onClick={close}>
            <Close />
          </TileButton>
        </div>
      </div>
    </div>
  );
}
