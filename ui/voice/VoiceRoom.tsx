// The voice room view: a lobby while not in the room, the stage while in it.
import { useReducer, useRef, useState, useLayoutEffect, isValidElement, type ReactNode } from 'react';
import * as sel from '../../state/selectors';
import type { RoomParticipant } from '../../state/types';
import { pointerPoint } from '../menu/placement';
import { MemberMenu } from '../members/MemberMenu';
import { Avatar } from '../shell/Avatar';
import { shallowEqual, useSession, useSessionActions } from '../session';
import { ExpandedStream } from './ExpandedStream';
import { Close, Expand, MicOff, Screen, Speaker, SpeakerOff } from './icons';
import {
  groupParticipants,
  INITIAL_STAGE,
  lobbyLine,
  peopleCount,
  stageReducer,
  tileWidth,
  TILE_GAP,
} from './layout';
import { StreamTile } from './StreamTile';
import { CameraTile, type StageCtx } from './tiles';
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

function Stage({ roomId }: { roomId: string }) {
  const actions = useSessionActions();
  const people = useParticipants(roomId);
  const room = useSession((s) => sel.getRoom(s, roomId), shallowEqual);
  const shareLost = useSession((s) => s.call.shareLost);
  const audioBlocked = useSession((s) => s.call.audioBlocked);
  const speaking = useSession((s) => s.call.speakingIds);
  const tick = useSession((s) => s.call.roomTick);
  const watching = useSession((s) => s.call.watchingIds);
  const [view, dispatch] = useReducer(stageReducer, INITIAL_STAGE);
  const { focused, expanded, minimised, preview } = view;
  const [menu, setMenu] = useState<MenuAt | null>(null);

  const { sharers, cameras, rest } = groupParticipants(people, (id) => !!actions.cameraTrackOf(id));
  // Whenever the set of sharers changes, drop what refers to former sharers.
  const sharerKey = sharers.map((p) => p.id).join(',');
  const [seenKey, setSeenKey] = useState(sharerKey);
  if (seenKey !== sharerKey) {
    setSeenKey(sharerKey);
    dispatch({ type: 'sharers', ids: sharers.map((p) => p.id), selfSharing: sharers.some((p) => p.isSelf) });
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
    setPreview: (on: boolean) => dispatch({ type: 'preview', on }),
    focus: () => dispatch({ type: 'focus', id: p.id }),
    unfocus: () => dispatch({ type: 'unfocus', id: p.id }),
    minimise: () => dispatch({ type: 'minimise', id: p.id }),
    expand: () => dispatch({ type: 'expand', id: p.id }),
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
                onClick={() => (p.sharing ? dispatch({ type: 'focus', id: p.id }) : undefined)}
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
                onClick={() => dispatch({ type: 'restore', id: p.id })}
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
          close={() => dispatch({ type: 'closeExpanded' })}
          focus={() => dispatch({ type: 'focus', id: expandedP.id })}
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
