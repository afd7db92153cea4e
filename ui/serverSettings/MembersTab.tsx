// "Membros": every member with their roles. A row opens, where the rules
// allow, to tick roles and to kick or ban (asked once before anything is sent).
import { useState } from 'react';
import { memberColor, rolesOfMember, type Member, type ModerationAction, type Role } from '../../model';
import { RoleChip } from '../friends/RoleChip';
import { toggleRole } from '../members/grouping';
import { isOnline } from '../../state/selectors';
import { useSession, useSessionActions } from '../session';
import { Avatar } from '../shell/Avatar';
import { PageHeading } from '../settings/SettingsFrame';
import { Check, Crown } from './icons';
import { memberControls, memberCountText, visibleMembers, type PageProps } from './rules';

interface Pending {
  memberId: string;
  action: Extract<ModerationAction, 'kick' | 'ban'>;
}

const ACTIONS = [
  { action: 'kick', label: 'Expulsar' },
  { action: 'ban', label: 'Banir' },
] as const;

export function MembersTab({ server, auth, myId }: PageProps) {
  const [search, setSearch] = useState('');
  const [expanded, setExpanded] = useState<string | null>(null);
  const [pending, setPending] = useState<Pending | null>(null);
  return (
    <div className="st-page">
      <PageHeading title="Membros" hint={memberCountText(server.members.length)} />
      <input
        className="input"
        placeholder="Buscar membro…"
        aria-label="Buscar membro…"
        value={search}
        onChange={(e) => setSearch(e.target.value)}
      />
      <ul className="ss-members" aria-label="Membros">
        {visibleMembers(server, search).map((m) => {
          const controls = memberControls(server, auth, myId, m);
          const opens = controls.roles.length > 0 || controls.moderate;
          const open = opens && expanded === m.id;
          return (
            <li key={m.id}>
              <MemberRow
                member={m}
                owner={m.id === server.ownerId}
                self={m.id === myId}
                color={memberColor(server, m)}
                chips={rolesOfMember(server, m)}
                opens={opens}
                open={open}
                onToggle={() => setExpanded(open ? null : m.id)}
              />
              {open ? (
                <MemberPanel
                  serverId={server.id}
                  member={m}
                  roles={controls.roles}
                  moderate={controls.moderate}
                  pending={pending?.memberId === m.id ? pending.action : null}
                  onPending={(action) => setPending(action ? { memberId: m.id, action } : null)}
                />
              ) : null}
            </li>
          );
        })}
      </ul>
    </div>
  );
}

/** The opened row: role ticks, then kicking and banning with their question. */
function MemberPanel(props: {
  serverId: string;
  member: Member;
  roles: readonly Role[];
  moderate: boolean;
  pending: Pending['action'] | null;
  onPending: (action: Pending['action'] | null) => void;
}) {
  const act = useSessionActions();
  const { member: m, pending } = props;
  const confirm = (action: Pending['action']) => {
    props.onPending(null);
    act.moderate(props.serverId, m.id, action, null).catch(() => undefined);
  };
  return (
    <div className="ss-member-panel">
      {props.roles.length > 0 ? (
        <>
          <span className="section-label">Cargos (marque quantos quiser)</span>
          <div className="ss-role-ticks">
            {props.roles.map((r) => {
              const has = m.roleIds.includes(r.id);
              return (
                <button
                  key={r.id}
                  type="button"
                  role="checkbox"
                  aria-checked={has}
                  className="ss-role-tick"
                  onClick={() =>
                    act
                      .setMemberRoles(props.serverId, m.id, toggleRole(m.roleIds, r.id))
                      .catch(() => undefined)
                  }
                >
                  <span className={has ? 'ss-tick on' : 'ss-tick'} aria-hidden="true">
                    {has ? <Check size={11} /> : null}
                  </span>
                  <span className="ss-dot small" style={{ background: r.color ?? 'var(--text-3)' }} />
                  {r.name}
                </button>
              );
            })}
          </div>
        </>
      ) : null}
      {props.moderate ? (
        <div className="ss-moderation">
          {pending ? (
            <>
              <span className="ss-ask">{`${ACTIONS.find((a) => a.action === pending)!.label} ${m.name}?`}</span>
              <button type="button" className="btn-quiet" onClick={() => props.onPending(null)}>
                Cancelar
              </button>
              <button type="button" className="st-btn-danger" onClick={() => confirm(pending)}>
                Confirmar
              </button>
            </>
          ) : (
            ACTIONS.map(({ action, label }) => (
              <button
                key={action}
                type="button"
                className="st-btn-danger"
                onClick={() => props.onPending(action)}
              >
                {label}
              </button>
            ))
          )}
        </div>
      ) : null}
    </div>
  );
}

function MemberRow(props: {
  member: Member;
  owner: boolean;
  self: boolean;
  color: string | null;
  chips: readonly Role[];
  opens: boolean;
  open: boolean;
  onToggle: () => void;
}) {
  const { member: m } = props;
  const online = useSession((s) => isOnline(s, m.id));
  const body = (
    <>
      <Avatar name={m.name} image={m.image} size={32} />
      <span className="ss-member-text">
        <span className="ss-member-line">
          <span className="ss-member-name truncate" style={props.color ? { color: props.color } : undefined}>
            {m.name}
          </span>
          {props.owner ? <Crown size={12} className="ss-crown" label="Dono" /> : null}
          {props.self ? <span className="ss-you">(você)</span> : null}
          <span
            className={online ? 'ss-presence on' : 'ss-presence'}
            aria-label={online ? 'online' : 'offline'}
            role="img"
          />
        </span>
        {props.chips.length === 0 ? (
          <span className="ss-no-role">sem cargo</span>
        ) : (
          <span className="ss-chips">
            {props.chips.map((r) => (
              <RoleChip key={r.id} role={r} />
            ))}
          </span>
        )}
      </span>
    </>
  );
  if (!props.opens) return <div className="ss-member-row">{body}</div>;
  return (
    <button
      type="button"
      className="ss-member-row opens"
      aria-expanded={props.open}
      aria-label={m.name}
      onClick={props.onToggle}
    >
      {body}
    </button>
  );
}
