import { useView } from '../store';
import { useSlot } from '../slots';
import { ServerRail } from '../rail/ServerRail';
import { ChannelSidebar } from '../sidebar/ChannelSidebar';
import { MemberList } from '../members/MemberList';
import { MainContent } from './MainContent';

export function MainLayout() {
  const homeOpen = useView((s) => s.homeOpen);
  const settingsOpen = useView((s) => s.serverSettingsId !== null);
  const VoiceBar = useSlot('voiceBar');
  return (
    <div className="main-layout">
      <ServerRail />
      <aside className="side-column">
        <div className="side-column-body">
          {homeOpen ? <div className="placeholder-panel">Mensagens diretas</div> : <ChannelSidebar />}
        </div>
        {VoiceBar ? <VoiceBar /> : null}
      </aside>
      <MainContent />
      {homeOpen ? null : <MemberList />}
      {settingsOpen ? <ServerSettingsPlaceholder /> : null}
    </div>
  );
}

function ServerSettingsPlaceholder() {
  const close = useView((s) => s.openServerSettings);
  return (
    <div className="settings-cover" role="dialog" aria-label="Configurações do servidor">
      <div className="placeholder-panel">
        Configurações do servidor
        <button type="button" className="btn-quiet" onClick={() => close(null)}>
          Fechar
        </button>
      </div>
    </div>
  );
}
