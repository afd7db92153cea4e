import { useState } from 'react';
import { memberColor } from '../../model';
import { useActions, useView } from '../store';
import { Avatar } from '../shell/Avatar';
import { IconCrown, IconSpeaker } from '../shell/icons';
import { onActivateKey, pointerPoint } from '../menu/placement';
import { groupMembers } from './grouping';
import { MemberMenu } from './MemberMenu';
import './members.css';

export function MemberList() {
  const act = useActions();
  const me = useView((s) => s.user);
  const server = useView((s) => (s.activeServerId ? s.getServer(s.activeServerId) : undefined));
  const isOnline = useView((s) => s.isOnline);
  const serverList = useView((s) => s.serverList);
  const participantsOf = useView((s) => s.participantsOf);
  const [menu, setMenu] = useState<{ x: number; y: number; userId: string; name: string } | null>(null);

  if (!server || !me) return null;

  const inVoice = new Set<string>();
  for (const s of serverList)
    for (const r of s.voiceRooms) for (const p of participantsOf(r.id)) inVoice.add(p.id);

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
