// A shared screen on the stage: a card until watched (or previewed, for the
// own share), then the video with its controls, statistics and menu.
import { useEffect, useRef, useState, type MouseEvent } from 'react';
import type { RoomParticipant } from '../../state/types';
import { ContextMenu, MenuItem } from '../menu/ContextMenu';
import { Avatar } from '../shell/Avatar';
import { getUiScale } from '../shell/uiScale';
import { useSession, useSessionActions } from '../session';
import { Dots, Eye, Focus, Fullscreen, Screen } from './icons';
import { statsLabel } from './layout';
import { toggleFullscreen, useIsFullscreen, useStreamStats, VideoView } from './media';
import { NameTag, TileButton, type StageCtx } from './tiles';

/** How long a click on a stream waits for a second one. */
const DOUBLE_CLICK_MS = 250;

export interface StreamTileProps {
  p: RoomParticipant;
  ctx: StageCtx;
  visible: boolean;
  focused: boolean;
  setPreview: (on: boolean) => void;
  focus: () => void;
  unfocus: () => void;
  minimise: () => void;
  expand: () => void;
}

export function StreamTile({
  p,
  ctx,
  visible,
  focused,
  setPreview,
  focus,
  unfocus,
  minimise,
  expand,
}: StreamTileProps) {
  const actions = useSessionActions();
  const ref = useRef<HTMLDivElement>(null);
  const full = useIsFullscreen(ref);
  const viewers = useSession((s) => (p.isSelf ? s.call.myViewers : null));
  const track = visible ? actions.screenTrackOf(p.id) : undefined;
  const stats = useStreamStats(p.id, !!track);
  const [menu, setMenu] = useState<{ x: number; y: number } | null>(null);
  const speaking = ctx.speaking.has(p.id) && !p.muted;
  const stopWatching = () => {
    unfocus();
    actions.watchStream(p.id, false);
  };
  // A click opens the expanded view only once it is clear no second click
  // follows: opened at once, it would cover the tile and take the second
  // click, so a double-click could never put the tile itself in full screen.
  const clickTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const cancelClick = () => {
    if (clickTimer.current) clearTimeout(clickTimer.current);
    clickTimer.current = null;
  };
  useEffect(() => cancelClick, []);
  const onVideoClick = (e: MouseEvent) => {
    if (e.detail > 1) return;
    cancelClick();
    clickTimer.current = setTimeout(() => {
      clickTimer.current = null;
      expand();
    }, DOUBLE_CLICK_MS);
  };
  const onVideoDoubleClick = () => {
    cancelClick();
    toggleFullscreen(ref.current);
  };
  return (
    <div
      ref={ref}
      className="tile stream-tile"
      data-testid={`stream-tile-${p.id}`}
      onContextMenu={(e) => ctx.openMember(e, p)}
    >
      {visible ? (
        track ? (
          <div className="stream-video" onClick={onVideoClick}>
            <VideoView
              track={track}
              fit="contain"
              muted={p.isSelf}
              tick={ctx.tick}
              onDoubleClick={onVideoDoubleClick}
            />
          </div>
        ) : (
          <div className="stream-loading">
            <Screen size={28} />
            Carregando a tela de {p.name}…
          </div>
        )
      ) : (
        <div className="stream-card">
          <Avatar name={p.name} image={p.image} size={44} />
          <span className="badge-live">Ao vivo</span>
          {p.isSelf ? (
            <div className="stream-card-buttons">
              <button type="button" className="btn-quiet" onClick={() => setPreview(true)}>
                Ver prévia
              </button>
              <button type="button" className="btn-danger" onClick={() => void actions.toggleScreenShare()}>
                Parar
              </button>
            </div>
          ) : (
            <button type="button" className="btn-accent" onClick={() => actions.watchStream(p.id, true)}>
              Assistir
            </button>
          )}
        </div>
      )}
      <NameTag p={p} speaking={speaking} />
      <div className="tile-top">
        {viewers && viewers.length > 0 ? (
          <span
            className="tile-viewers"
            title={`Assistindo: ${viewers.join(', ')}`}
            data-testid="viewer-count"
          >
            <Eye size={12} /> {viewers.length}
          </span>
        ) : null}
        {visible && stats ? (
          <span className="tile-stats" data-testid="stream-stats">
            {statsLabel(stats)}
          </span>
        ) : null}
        <TileButton
          label="Opções da live"
          onClick={(e) => {
            // On-screen figures, brought back to interface pixels like pointer positions.
            const r = e.currentTarget.getBoundingClientRect();
            const f = getUiScale();
            setMenu({ x: r.left / f - 160, y: r.bottom / f });
          }}
        >
          <Dots size={14} />
        </TileButton>
      </div>
      {visible ? (
        <div className="tile-controls">
          {p.isSelf && !full ? (
            <>
              <button
                type="button"
                className="tile-icon"
                onClick={() => {
                  setPreview(false);
                  unfocus();
                }}
              >
                Ocultar prévia
              </button>
              <button type="button" className="tile-icon" onClick={() => void actions.toggleScreenShare()}>
                Parar de compartilhar
              </button>
            </>
          ) : null}
          {!p.isSelf ? (
            <button type="button" className="tile-icon" onClick={stopWatching}>
              Parar de assistir
            </button>
          ) : null}
          <TileButton
            label={focused ? 'Voltar ao grid' : 'Focar nesta live'}
            onClick={focused ? unfocus : focus}
          >
            <Focus size={14} />
          </TileButton>
          <TileButton
            label={full ? 'Sair da tela cheia' : 'Tela cheia'}
            onClick={() => toggleFullscreen(ref.current)}
          >
            <Fullscreen size={14} />
          </TileButton>
        </div>
      ) : null}
      {menu ? (
        <ContextMenu x={menu.x} y={menu.y} onClose={() => setMenu(null)} label="Opções da live">
          {p.isSelf ? (
            <>
              <MenuItem
                onSelect={() => (setMenu(null), visible ? (setPreview(false), unfocus()) : setPreview(true))}
              >
                {visible ? 'Ocultar prévia' : 'Ver prévia'}
              </MenuItem>
              <MenuItem onSelect={() => (setMenu(null), minimise())}>Minimizar</MenuItem>
              <MenuItem danger onSelect={() => (setMenu(null), void actions.toggleScreenShare())}>
                Parar de compartilhar
              </MenuItem>
            </>
          ) : (
            <>
              <MenuItem
                onSelect={() => (setMenu(null), visible ? stopWatching() : actions.watchStream(p.id, true))}
              >
                {visible ? 'Parar de assistir' : 'Assistir'}
              </MenuItem>
              {visible && !focused ? (
                <MenuItem onSelect={() => (setMenu(null), focus())}>Focar nesta live</MenuItem>
              ) : null}
              <MenuItem onSelect={() => (setMenu(null), minimise())}>Minimizar</MenuItem>
            </>
          )}
        </ContextMenu>
      ) : null}
    </div>
  );
}
