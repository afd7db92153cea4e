import { useSession } from '../session';
import { VoiceBar } from '../voice/VoiceBar';
import { ServerRail } from '../rail/ServerRail';
import { ChannelSidebar } from '../sidebar/ChannelSidebar';
import { MemberList } from '../members/MemberList';
import { SettingsLauncher } from '../settings/SettingsLauncher';
import { ServerSettingsLauncher } from '../serverSettings/ServerSettingsLauncher';
import { DmList, ProfileLayer } from '../friends';
import { MainContent } from './MainContent';

export function MainLayout() {
  const homeOpen = useSession((s) => s.homeOpen);
  return (
    <div className="main-layout">
      <ServerRail />
      <aside className="side-column">
        <div className="side-column-body">{homeOpen ? <DmList /> : <ChannelSidebar />}</div>
        <VoiceBar />
      </aside>
      <MainContent />
      {homeOpen ? null : <MemberList />}
      <ServerSettingsLauncher />
      <SettingsLauncher />
      <ProfileLayer />
    </div>
  );
}
