import {
  assignableRoles,
  canActOn,
  computeAuthority,
  hasPermission,
  Permission,
  type ModerationAction,
} from '../../model';
import { getServer, participantsOf } from '../../state/selectors';
import { useSession, useSessionActions } from '../session';
import { ContextMenu, MenuItem, MenuLabel, MenuSeparator } from '../menu/ContextMenu';
import { UserVolume } from '../friends/UserVolume';
import { toggleRole } from './grouping';
import './members.css';

export interface MemberMenuProps {
  x: number;
  y: number;
  userId: string;
  name: string;
  onClose: () => void;
}

export function MemberMenu({ x, y, userId, name, onClose }: MemberMenuProps) {
  const act = useSessionActions();
  const me = useSession((s) => s.user);
  const server = useSession((s) => (s.activeServerId ? getServer(s, s.activeServerId) : null));
  // The room the person is in, among the active server's rooms.
  const room = useSession((s) =>
    server?.voiceRooms.find((r) => participantsOf(s, r.id).some((p) => p.id === userId)),
  );
  const self = me?.id === userId;
  const target = server?.members.find((m) => m.id === userId);

  const myAuth = server && me ? computeAuthority(server, me.id) : null;
  const theirAuth = server ? computeAuthority(server, userId) : null;
  const outranks = !self && canActOn(myAuth, theirAuth);
  const mayModerate = !!server && !!target && outranks && hasPermission(myAuth, Permission.MODERATE);
  const mayKick = !!server && !!target && outranks && hasPermission(myAuth, Permission.KICK_BAN);
  // Roles go to members below, or to oneself within the roles below oneself.
  const roles = server && target && (self || outranks) ? assignableRoles(server, myAuth) : [];

  const moderate = (action: ModerationAction, roomId?: string) => {
    onClose();
    if (!server) return;
    act.moderate(server.id, userId, action, roomId ?? null).catch(() => undefined);
  };

  return (
    <ContextMenu x={x} y={y} onClose={onClose} label={name}>
      <MenuLabel>{name}</MenuLabel>
      {/* Keyed: a menu reopened on someone else must start from that person's volume. */}
      {self ? (
        <div className="mm-self">Você</div>
      ) : (
        <div className="mm-volume">
          <UserVolume key={userId} userId={userId} name={name} />
        </div>
      )}
      {roles.length > 0 && target && server ? (
        <>
          <MenuSeparator />
          <MenuLabel>Cargos (marque quantos quiser)</MenuLabel>
          {roles.map((role) => {
            const has = target.roleIds.includes(role.id);
            return (
              <button
                key={role.id}
                type="button"
                role="menuitemcheckbox"
                aria-checked={has}
                className="ctx-item"
                onClick={() =>
                  act
                    .setMemberRoles(server.id, userId, toggleRole(target.roleIds, role.id))
                    .catch(() => undefined)
                }
              >
                <span className={has ? 'mm-check on' : 'mm-check'} aria-hidden="true">
                  {has ? '✓' : ''}
                </span>
                <span className="mm-dot" style={{ background: role.color ?? 'var(--text-3)' }} />
                {role.name}
              </button>
            );
          })}
        </>
      ) : null}
      {server && target && (mayModerate || mayKick) ? (
        <>
          <MenuSeparator />
          <MenuLabel>Moderação</MenuLabel>
          {mayModerate && room && server.voiceRooms.length > 1 ? (
            <>
              <MenuLabel>Mover para</MenuLabel>
              {server.voiceRooms
                .filter((r) => r.id !== room.id)
                .map((r) => (
                  <MenuItem key={r.id} onSelect={() => moderate('move', r.id)}>
                    {r.name}
                  </MenuItem>
                ))}
            </>
          ) : null}
          {mayModerate && room ? (
            <MenuItem onSelect={() => moderate('disconnect')}>Desconectar da sala</MenuItem>
          ) : null}
          {mayModerate ? (
            <MenuItem onSelect={() => moderate(target.voiceMuted ? 'unmute' : 'mute')}>
              {target.voiceMuted ? 'Desmutar no servidor' : 'Mutar no servidor'}
            </MenuItem>
          ) : null}
          {mayKick ? (
            <>
              <MenuItem danger onSelect={() => moderate('kick')}>
                Expulsar do servidor
              </MenuItem>
              <MenuItem danger onSelect={() => moderate('ban')}>
                Banir do servidor
              </MenuItem>
            </>
          ) : null}
        </>
      ) : null}
    </ContextMenu>
  );
}
