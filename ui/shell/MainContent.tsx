import { useView } from '../store';
import { useSlot } from '../slots';
import { ChatView } from '../chat/ChatView';
import { IconHeadphones } from './icons';

export function MainContent() {
  const homeOpen = useView((s) => s.homeOpen);
  const homeTab = useView((s) => s.homeTab);
  const dm = useView((s) => (s.activeDmId ? s.dms.find((d) => d.id === s.activeDmId) : undefined));
  const server = useView((s) => (s.activeServerId ? s.getServer(s.activeServerId) : undefined));
  const viewed = useView((s) => s.viewedChannelId);
  const VoiceRoom = useSlot('voiceRoom');

  let body;
  if (homeOpen && homeTab === 'friends') {
    body = <div className="placeholder-panel">Amigos</div>;
  } else if (homeOpen) {
    body = dm ? (
      <ChatView channelId={dm.id} target={{ kind: 'dm', user: dm.other }} />
    ) : (
      <div className="placeholder-panel">Mensagens diretas</div>
    );
  } else if (server && viewed === 'quests') {
    body = <div className="placeholder-panel">Missões</div>;
  } else {
    const text = server && viewed ? server.textChannels.find((c) => c.id === viewed) : undefined;
    const room = server && viewed ? server.voiceRooms.find((r) => r.id === viewed) : undefined;
    if (text) body = <ChatView channelId={text.id} target={{ kind: 'channel', name: text.name }} />;
    else if (room)
      body = VoiceRoom ? (
        <VoiceRoom roomId={room.id} />
      ) : (
        <div className="placeholder-panel">{room.name}</div>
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
