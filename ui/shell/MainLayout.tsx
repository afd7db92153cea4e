import { useSession, useSessionActions } from '../session';
import { VoiceBar } from '../voice/VoiceBar';
import { ServerRail } from '../rail/ServerRail';
import { ChannelSidebar } from '../sidebar/ChannelSidebar';
import { MemberList } from '../members/MemberList';
import { SettingsLauncher } from '../settings/SettingsLauncher';
import { DmList, ProfileLayer } from '../friends';
import { MainContent } from './MainContent';

export function MainLayout() {
  const homeOpen = useSession((s) => s.homeOpen);
  const settingsOpen = useSession((s) => s.serverSettingsId !== null);
  return (
    <div className="main-layout">
      <ServerRail />
      <aside className="side-column">
        <div className="side-column-body">{homeOpen ? <DmList /> : <ChannelSidebar />}</div>
        <VoiceBar />
      </aside>
      <MainContent />
      {homeOpen ? null : <MemberList />}
      {settingsOpen ? <ServerSettingsPlaceholder /> : null}
      <SettingsLauncher />
      <ProfileLayer />
    </div>
  );
}

function ServerSettingsPlaceholder() {
  const close = useSessionActions().openServerSettings;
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
