// The voice room view: a lobby while not in the room, the stage while in it.
import { isValidElement, useEffect, useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { Permission } from '../../model';
import * as sel from '../../state/selectors';
import type { RoomParticipant } from '../../state/types';
import { ContextMenu, MenuItem } from '../menu/ContextMenu';
import { pointerPoint } from '../menu/placement';
import { MemberMenu } from '../members/MemberMenu';
import { Avatar } from '../shell/Avatar';
import { getUiScale } from '../shell/uiScale';
import { shallowEqual, useSession, useSessionActions } from '../session';
import { groupParticipants, lobbyLine, peopleCount, statsLabel, tileWidth, TILE_GAP } from './layout';
import { toggleFullscreen, useIsFullscreen, useStreamStats, VideoView } from './media';
import {
  Close,
  Dots,
  Expand,
  Eye,
  Focus,
  Fullscreen,
  Kick,
  MicOff,
  Screen,
  Speaker,
  SpeakerOff,
} from './icons';
import './voice.css';

function useParticipants(roomId: string): readonly RoomParticipant[] {
  return useSession((s) => sel.participantsOf(s, roomId));
}

export function VoiceRoom({ roomId }: { roomId: string }) {
  const connected = useSession((s) => s.call.connectedRoomId === roomId);
  // Focus, expansion and minimised streams belong to one shown room.
  return connected ? <Stage key={roomId} roomId={roomId} /> : <Lobby roomId={roomId} />;
}

function Lobby({ roomId }: { roomId: string }) {
  const actions = useSessionActions();
  const people = useParticipants(roomId);
  const joining = useSession((s) => s.call.joiningRoomId === roomId);
  const room = useSession((s) => sel.getRoom(s, roomId), shallowEqual);
  const other = useSession(
    (s) => (s.call.connectedRoomId ? sel.getRoom(s, s.call.connectedRoomId) : null),
    shallowEqual,
  );
  return (
    <div className="voice-lobby">
      <Speaker size={36} />
      <div className="voice-lobby-name">{room?.room.name}</div>
      <div className="voice-lobby-count">{lobbyLine(people.length)}</div>
      <div className="voice-lobby-avatars">
        {people.map((p) => (
          <Avatar key={p.id} name={p.name} image={p.image} size={32} />
        ))}
      </div>
      <button
        type="button"
        className="btn-accent"
        disabled={joining}
        onClick={() => void actions.joinRoom(roomId).catch(() => undefined)}
      >
        {joining ? 'Conectando…' : 'Entrar na sala'}
      </button>
      {other ? (
        <div className="voice-lobby-note">
          Você está em {other.room.name} · {other.server.name} — entrar aqui troca de sala.
        </div>
      ) : null}
    </div>
  );
}

interface MenuAt {
  x: number;
  y: number;
  userId: string;
  name: string;
}

interface StageCtx {
  serverId: string | null;
  speaking: ReadonlySet<string>;
  tick: number;
  openMember: (e: React.MouseEvent, p: RoomParticipant) => void;
  openProfile: (e: React.MouseEvent, p: RoomParticipant) => void;
}

function Stage({ roomId }: { roomId: string }) {
  const actions = useSessionActions();
  const people = useParticipants(roomId);
  const room = useSession((s) => sel.getRoom(s, roomId), shallowEqual);
  const shareLost = useSession((s) => s.call.shareLost);
  const audioBlocked = useSession((s) => s.call.audioBlocked);
  const speaking = useSession((s) => s.call.speakingIds);
  const tick = useSession((s) => s.call.roomTick);
  const watching = useSession((s) => s.call.watchingIds);
  const [focused, setFocused] = useState<string | null>(null);
  const [expanded, setExpanded] = useState<string | null>(null);
  const [minimised, setMinimised] = useState<ReadonlySet<string>>(new Set());
  const [preview, setPreview] = useState(false);
  const [menu, setMenu] = useState<MenuAt | null>(null);

  const { sharers, cameras, rest } = groupParticipants(people, (id) => !!actions.cameraTrackOf(id));
  // Whenever the set of sharers changes, drop what refers to former sharers.
  const sharerKey = sharers.map((p) => p.id).join(',');
  const [seenKey, setSeenKey] = useState(sharerKey);
  if (seenKey !== sharerKey) {
    setSeenKey(sharerKey);
    const ids = new Set(sharers.map((p) => p.id));
    if (focused && !ids.has(focused)) setFocused(null);
    if (expanded && !ids.has(expanded)) setExpanded(null);
    if ([...minimised].some((id) => !ids.has(id)))
      setMinimised(new Set([...minimised].filter((id) => ids.has(id))));
    // The preview belongs to one share: the next share starts as a card again.
    if (preview && !sharers.some((p) => p.isSelf)) setPreview(false);
  }

  const ctx: StageCtx = {
    serverId: room?.server.id ?? null,
    speaking,
    tick,
    openMember: (e, p) => {
      e.preventDefault();
      setMenu({ ...pointerPoint(e), userId: p.id, name: p.name });
    },
    openProfile: (e, p) => {
      const at = pointerPoint(e);
      actions.openProfile(p.id, at.x, at.y);
    },
  };
  const isVisible = (p: RoomParticipant) => (p.isSelf ? preview || focused === p.id : watching.has(p.id));
  const streamProps = (p: RoomParticipant) => ({
    p,
    ctx,
    visible: isVisible(p),
    focused: focused === p.id,
    setPreview,
    focus: () => setFocused(p.id),
    unfocus: () => setFocused((f) => (f === p.id ? null : f)),
    minimise: () => {
      setFocused((f) => (f === p.id ? null : f));
      setMinimised((m) => new Set([...m, p.id]));
    },
    expand: () => setExpanded(p.id),
  });

  const focusedP = focused ? sharers.find((p) => p.id === focused) : undefined;
  const visibleSharers = sharers.filter((p) => !minimised.has(p.id));
  const minimisedSharers = sharers.filter((p) => minimised.has(p.id));
  const expandedP = expanded ? sharers.find((p) => p.id === expanded) : undefined;

  let body: ReactNode;
  if (focusedP) {
    body = (
      <div className="stage-focus">
        <div className="stage-focus-main">
          <StreamTile {...streamProps(focusedP)} />
        </div>
        <div className="stage-strip">
          {people
            .filter((p) => p.id !== focusedP.id)
            .map((p) => (
              <button
                key={p.id}
                type="button"
                className="strip-entry"
                title={p.sharing ? `Focar na live de ${p.name}` : p.name}
                onClick={() => (p.sharing ? setFocused(p.id) : undefined)}
                onContextMenu={(e) => ctx.openMember(e, p)}
              >
                <span className={`ring${speaking.has(p.id) && !p.muted ? ' speaking' : ''}`}>
                  <Avatar name={p.name} image={p.image} size={32} />
                </span>
                {p.sharing ? <Screen size={12} /> : null}
                {p.muted ? <MicOff size={12} /> : null}
              </button>
            ))}
        </div>
      </div>
    );
  } else {
    const streamTiles = visibleSharers.map((p) => <StreamTile key={`s-${p.id}`} {...streamProps(p)} />);
    const hasMedia = visibleSharers.length > 0 || cameras.length > 0;
    const tiles = hasMedia
      ? [...streamTiles, ...cameras.map((p) => <CameraTile key={`c-${p.id}`} p={p} ctx={ctx} />)]
      : people.filter((p) => !p.sharing).map((p) => <CameraTile key={`c-${p.id}`} p={p} ctx={ctx} />);
    body = (
      <div className="stage-grid-wrap">
        {minimisedSharers.length > 0 ? (
          <div className="stage-chips">
            {minimisedSharers.map((p) => (
              <button
                key={p.id}
                type="button"
                className="stage-chip"
                title="Restaurar"
                onClick={() => setMinimised((m) => new Set([...m].filter((id) => id !== p.id)))}
              >
                <Avatar name={p.name} image={p.image} size={20} />
                <span>{p.isSelf ? `${p.name} (você)` : p.name}</span>
                <span className="badge-live">Live</span>
                <Expand size={12} />
              </button>
            ))}
          </div>
        ) : null}
        <TileGrid>{tiles}</TileGrid>
        {hasMedia && rest.length > 0 ? (
          <div className="stage-pills">
            {rest.map((p) => (
              <button
                key={p.id}
                type="button"
                className="stage-pill"
                onClick={(e) => ctx.openProfile(e, p)}
                onContextMenu={(e) => ctx.openMember(e, p)}
              >
                <span className={`ring${speaking.has(p.id) && !p.muted ? ' speaking' : ''}`}>
                  <Avatar name={p.name} image={p.image} size={28} />
                </span>
                <span>{p.isSelf ? `${p.name} (você)` : p.name}</span>
                {p.muted ? <MicOff size={12} /> : null}
              </button>
            ))}
          </div>
        ) : null}
      </div>
    );
  }

  return (
    <div className="voice-stage">
      <header className="stage-header">
        <Speaker />
        <span className="stage-name">{room?.room.name}</span>
        <span className="stage-count">{peopleCount(people.length)}</span>
        {shareLost ? (
          <button
            type="button"
            className="stage-warning"
            title="Dispensar aviso"
            onClick={() => actions.dismissShareLost()}
          >
            Sua transmissão caiu — o Windows interrompeu a captura (comum em jogo fullscreen; use &quot;janela
            sem bordas&quot;). Transmita de novo.
            <Close size={12} />
          </button>
        ) : null}
        {audioBlocked ? (
          <button type="button" className="stage-unblock" onClick={() => void actions.enableAudio()}>
            <SpeakerOff /> Clique para ativar o áudio
          </button>
        ) : null}
      </header>
      {body}
      {expandedP ? (
        <ExpandedStream
          p={expandedP}
          ctx={ctx}
          close={() => setExpanded(null)}
          focus={() => setFocused(expandedP.id)}
        />
      ) : null}
      {menu ? (
        <MemberMenu
          x={menu.x}
          y={menu.y}
          userId={menu.userId}
          name={menu.name}
          onClose={() => setMenu(null)}
        />
      ) : null}
    </div>
  );
}

function TileGrid({ children }: { children: ReactNode[] }) {
  const ref = useRef<HTMLDivElement>(null);
  const [size, setSize] = useState<{ w: number; h: number } | null>(null);
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    // Layout size, not on-screen size: the interface factor magnifies the
    // page, and tiles sized from magnified figures would overflow the stage.
    const measure = () => {
      const w = el.clientWidth;
      const h = el.clientHeight;
      setSize(w > 0 && h > 0 ? { w, h } : null);
    };
    measure();
    const ro = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(measure);
    ro?.observe(el);
    return () => ro?.disconnect();
  }, []);
  const width = size ? tileWidth(children.length, size.w, size.h) : 0;
  return (
    <div ref={ref} className="stage-grid" style={{ gap: TILE_GAP }}>
      {size
        ? children.map((c, i) => (
            // Keyed by the tile, not its place: a tile that moves keeps its video, menu and full screen.
            <div
              key={isValidElement(c) && c.key !== null ? c.key : i}
              className="tile-slot"
              style={{ width, height: (width * 9) / 16 }}
            >
              {c}
            </div>
          ))
        : null}
    </div>
  );
}

function NameTag({ p, speaking }: { p: RoomParticipant; speaking: boolean }) {
  return (
    <div className={`name-tag${speaking ? ' speaking' : ''}`}>
      <span className="truncate">{p.isSelf ? `${p.name} (você)` : p.name}</span>
      {p.muted ? <MicOff size={12} /> : null}
    </div>
  );
}

// An icon-only button: its label is both the tooltip and the accessible name, so the two never drift apart.
function TileButton({
  label,
  className = 'tile-icon',
  onClick,
  children,
}: {
  label: string;
  className?: string;
  onClick: (e: React.MouseEvent<HTMLButtonElement>) => void;
  children: ReactNode;
}) {
  return (
    <button type="button" className={className} title={label} aria-label={label} onClick={onClick}>
      {children}
    </button>
  );
}

function CameraTile({ p, ctx }: { p: RoomParticipant; ctx: StageCtx }) {
  const actions = useSessionActions();
  const track = actions.cameraTrackOf(p.id);
  const speaking = ctx.speaking.has(p.id) && !p.muted;
  const mayKick = useSession(
    (s) =>
      !p.isSelf &&
      !!ctx.serverId &&
      sel.canIn(s, ctx.serverId, Permission.MODERATE) &&
      sel.canActOnIn(s, ctx.serverId, p.id),
  );
  return (
    <div
      className="tile camera-tile"
      data-testid={`camera-tile-${p.id}`}
      onClick={(e) => ctx.openProfile(e, p)}
      onContextMenu={(e) => ctx.openMember(e, p)}
    >
      {track ? (
        <VideoView track={track} fit="cover" muted tick={ctx.tick} />
      ) : (
        <span
          className={`ring big${speaking ? ' speaking' : ''}`}
          data-speaking={speaking ? 'true' : 'false'}
        >
          <Avatar name={p.name} image={p.image} size={72} />
        </span>
      )}
      <NameTag p={p} speaking={speaking} />
      {mayKick && ctx.serverId ? (
        <TileButton
          className="tile-kick"
          label="Desconectar da sala"
          onClick={(e) => {
            e.stopPropagation();
            void actions.moderate(ctx.serverId!, p.id, 'disconnect', null).catch(() => undefined);
          }}
        >
          <Kick size={14} />
        </TileButton>
      ) : null}
    </div>
  );
}

/** How long a click on a stream waits for a second one. */
const DOUBLE_CLICK_MS = 250;

interface StreamTileProps {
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

function StreamTile({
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
  const onVideoClick = (e: React.MouseEvent) => {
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

function ExpandedStream({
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
