import { memo, useState } from 'react';
import type { DmChannel } from '../../model';
import { statusOf } from '../../state/selectors';
import { useSession, useSessionActions } from '../session';
import { MemberMenu } from '../members/MemberMenu';
import { pointerPoint } from '../menu/placement';
import { badgeText } from '../rail/rules';
import { IconPeople } from './icons';
import { PresenceAvatar } from './PresenceAvatar';
import { previewOf } from './rules';
import './friends.css';

/** The side column while home is open: the friends entry and the conversations, newest first. */
export function DmList() {
  const act = useSessionActions();
  const dms = useSession((s) => s.dms);
  const friendsTab = useSession((s) => s.homeTab === 'friends');
  const selected = useSession((s) => (s.homeTab === 'dms' ? s.activeDmId : null));
  const pending = useSession((s) => s.friends.incoming.length);
  const [menu, setMenu] = useState<{ x: number; y: number; userId: string; name: string } | null>(null);

  return (
    <nav className="dm-list" aria-label="Mensagens diretas">
      <header className="dm-header">Início</header>
      <div className="dm-scroll">
        <button
          type="button"
          className={friendsTab ? 'dm-friends selected' : 'dm-friends'}
          aria-current={friendsTab ? 'page' : undefined}
          onClick={() => act.openFriends()}
        >
          <IconPeople size={16} />
          <span className="dm-friends-label">Amigos</span>
          {pending > 0 ? <span className="count-badge dm-badge">{pending}</span> : null}
        </button>
        <h3 className="section-label dm-caption">Mensagens diretas</h3>
        {dms.length === 0 ? (
          <p className="dm-empty">
            Clique em alguém na lista de membros e escolha “Mensagem” para começar uma conversa.
          </p>
        ) : (
          dms.map((dm) => (
            <DmRow
              key={dm.id}
              dm={dm}
              active={dm.id === selected}
              onOpen={act.selectDm}
              onMenu={(x, y) => setMenu({ x, y, userId: dm.other.id, name: dm.other.name })}
            />
          ))
        )}
      </div>
      {menu ? <MemberMenu {...menu} onClose={() => setMenu(null)} /> : null}
    </nav>
  );
}

interface RowProps {
  dm: DmChannel;
  active: boolean;
  onOpen: (id: string) => void;
  onMenu: (x: number, y: number) => void;
}

const DmRow = memo(function DmRow({ dm, active, onOpen, onMenu }: RowProps) {
  const status = useSession((s) => statusOf(s, dm.other.id));
  const meId = useSession((s) => s.user?.id);
  const unread = dm.unread > 0;
  const cls = ['dm-row', active ? 'selected' : '', unread ? 'unread' : ''].filter(Boolean).join(' ');
  return (
    <button
      type="button"
      className={cls}
      aria-current={active ? 'page' : undefined}
      data-dm={dm.id}
      onClick={() => onOpen(dm.id)}
      onContextMenu={(e) => {
        e.preventDefault();
        const p = pointerPoint(e);
        onMenu(p.x, p.y);
      }}
    >
      <PresenceAvatar
        name={dm.other.name}
        image={dm.other.image}
        size={32}
        status={status}
        ring="surface-1"
      />
      <span className="dm-row-text">
        <span className="dm-row-name truncate">{dm.other.name}</span>
        <span className="dm-row-preview truncate">{previewOf(dm, meId)}</span>
      </span>
      {unread ? <span className="count-badge dm-badge">{badgeText(dm.unread)}</span> : null}
    </button>
  );
});
