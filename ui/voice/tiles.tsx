// The parts of the stage's tiles: the context they share, the name tag, the
// icon button and the camera tile (a person's camera or their avatar).
import type { MouseEvent, ReactNode } from 'react';
import { Permission } from '../../model';
import * as sel from '../../state/selectors';
import type { RoomParticipant } from '../../state/types';
import { Avatar } from '../shell/Avatar';
import { useSession, useSessionActions } from '../session';
import { Kick, MicOff } from './icons';
import { VideoView } from './media';

export interface StageCtx {
  serverId: string | null;
  speaking: ReadonlySet<string>;
  tick: number;
  openMember: (e: MouseEvent, p: RoomParticipant) => void;
  openProfile: (e: MouseEvent, p: RoomParticipant) => void;
}

export function NameTag({ p, speaking }: { p: RoomParticipant; speaking: boolean }) {
  return (
    <div className={`name-tag${speaking ? ' speaking' : ''}`}>
      <span className="truncate">{p.isSelf ? `${p.name} (você)` : p.name}</span>
      {p.muted ? <MicOff size={12} /> : null}
    </div>
  );
}

// An icon-only button: its label is both the tooltip and the accessible name, so the two never drift apart.
export function TileButton({
  label,
  className = 'tile-icon',
  onClick,
  children,
}: {
  label: string;
  className?: string;
  onClick: (e: MouseEvent<HTMLButtonElement>) => void;
  children: ReactNode;
}) {
  return (
    <button type="button" className={className} title={label} aria-label={label} onClick={onClick}>
      {children}
    </button>
  );
}

export function CameraTile({ p, ctx }: { p: RoomParticipant; ctx: StageCtx }) {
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
