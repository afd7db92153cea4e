import { useState } from 'react';
import { memberColor } from '../../model';
import { getServer, isOnline as isOnlineIn, participantsOf } from '../../state/selectors';
import { shallowEqual, useSession, useSessionActions } from '../session';
import { Avatar } from '../shell/Avatar';
import { IconCrown, IconSpeaker } from '../shell/icons';
import { onActivateKey, pointerPoint } from '../menu/placement';
import { groupMembers } from './grouping';
import { MemberMenu } from './MemberMenu';
import './members.css';

export function MemberList() {
  const act = useSessionActions();
  const me = useSession((s) => s.user);
  const server = useSession((s) => (s.activeServerId ? getServer(s, s.activeServerId) : null));
  const presence = useSession((s) => s.presenceByUser);
  const voiceIds = useSession(
    (s) => s.serverList.flatMap((x) => x.voiceRooms.flatMap((r) => participantsOf(s, r.id).map((p) => p.id))),
    shallowEqual,
  );
  const isOnline = (id: string) => isOnlineIn({ user: me, presenceByUser: presence }, id);
  const [menu, setMenu] = useState<{ x: number; y: number; userId: string; name: string } | null>(null);

  if (!server || !me) return null;

  const inVoice = new Set(voiceIds);

  const groups = groupMembers(server, isOnline);
  return (
    <aside className="member-list" aria-label="Membros">
      {groups.map((g) => (
        <section key={g.key} className="member-group">
          <h3 className="member-caption" style={{ color: g.color ?? 'var(--text-3)' }}>
            {g.title} — {g.members.length}
          </h3>
          {g.members.map((m) => (
            <div
              key={m.id}
              role="button"
              tabIndex={0}
              className={g.offline ? 'member-row offline' : 'member-row'}
              onClick={(e) => {
                const p = pointerPoint(e);
                act.openProfile(m.id, p.x, p.y);
              }}
              onKeyDown={onActivateKey((p) => act.openProfile(m.id, p.x, p.y))}
              onContextMenu={(e) => {
                e.preventDefault();
                setMenu({ ...pointerPoint(e), userId: m.id, name: m.name });
              }}
            >
              <Avatar name={m.name} image={m.image} size={32} />
              <span className="member-name truncate">
                <span style={{ color: g.offline ? 'var(--text-2)' : (memberColor(server, m) ?? undefined) }}>
                  {m.name}
                </span>
                {m.id === me.id ? <span className="member-you"> (você)</span> : null}
              </span>
              {m.id === server.ownerId ? <IconCrown size={12} className="member-crown" label="Dono" /> : null}
              {!g.offline && inVoice.has(m.id) ? <IconSpeaker size={12} className="member-voice" /> : null}
            </div>
          ))}
        </section>
      ))}
      {menu ? <MemberMenu {...menu} onClose={() => setMenu(null)} /> : null}
    </aside>
  );
}
