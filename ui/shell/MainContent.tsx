import { lazy, Suspense } from 'react';
import { getServer } from '../../state/selectors';
import { useSession } from '../session';
import { ChatView } from '../chat/ChatView';
import { FriendsScreen, HomeEmpty } from '../friends';
import { IconHeadphones } from './icons';

// Opened rarely: its code loads on first use.
const MissionsPanel = lazy(() => import('../missions/MissionsPanel'));
// The voice room's stage (tiles, streams, their layout) loads when a room is first viewed.
const VoiceRoom = lazy(() => import('../voice/VoiceRoom').then((m) => ({ default: m.VoiceRoom })));

export function MainContent() {
  const homeOpen = useSession((s) => s.homeOpen);
  const homeTab = useSession((s) => s.homeTab);
  const dm = useSession((s) => (s.activeDmId ? s.dms.find((d) => d.id === s.activeDmId) : undefined));
  const server = useSession((s) => (s.activeServerId ? getServer(s, s.activeServerId) : null));
  const viewed = useSession((s) => s.viewedChannelId);

  let body;
  if (homeOpen && homeTab === 'friends') {
    body = <FriendsScreen />;
  } else if (homeOpen) {
    body = dm ? <ChatView channelId={dm.id} target={{ kind: 'dm', user: dm.other }} /> : <HomeEmpty />;
  } else if (server && viewed === 'quests') {
    body = (
      <Suspense fallback={null}>
        <MissionsPanel key={server.id} server={server} />
      </Suspense>
    );
  } else {
    const text = server && viewed ? server.textChannels.find((c) => c.id === viewed) : undefined;
    const room = server && viewed ? server.voiceRooms.find((r) => r.id === viewed) : undefined;
    if (text) body = <ChatView channelId={text.id} target={{ kind: 'channel', name: text.name }} />;
    else if (room)
      body = (
        <Suspense fallback={null}>
          <VoiceRoom roomId={room.id} />
        </Suspense>
      );
    else body = <EmptyState />;
  }
  return <main className="main-content">{body}</main>;
}

function EmptyState() {
  return (
    <div className="empty-state">
      <IconHeadphones size={40} />
      <div className="empty-title">Tudo quieto por aqui</div>
      <div className="empty-text">Escolha um canal na lista ao lado — ou crie um servidor no botão +.</div>
    </div>
  );
}
