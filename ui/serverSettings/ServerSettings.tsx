// A server's settings: overview, roles, members, bans and leaving, on the
// settings frame. Every page redraws from the store's copy of the server,
// which each answer and each gateway update replaces.
import { useEffect, useState } from 'react';
import { computeAuthority } from '../../model';
import { getServer } from '../../state/selectors';
import { useSession, useSessionActions } from '../session';
import { SettingsFrame } from '../settings/SettingsFrame';
import { BansTab } from './BansTab';
import { LeaveTab } from './LeaveTab';
import { MembersTab } from './MembersTab';
import { OverviewTab } from './OverviewTab';
import { RolesTab } from './RolesTab';
import { serverSections, type PageProps, type ServerSectionId } from './rules';
import '../settings/pages.css';
import './serverSettings.css';

export function ServerSettings() {
  const id = useSession((s) => s.serverSettingsId);
  const me = useSession((s) => s.user);
  const server = useSession((s) => (s.serverSettingsId ? getServer(s, s.serverSettingsId) : null));
  const { openServerSettings } = useSessionActions();
  const [active, setActive] = useState<ServerSectionId>('overview');
  const [shownId, setShownId] = useState(id);
  if (shownId !== id) {
    setShownId(id);
    setActive('overview');
  }
  const gone = id !== null && !server;
  // Left, kicked or deleted: the server is no longer listed, so nothing is left to administer.
  useEffect(() => {
    if (gone) openServerSettings(null);
  }, [gone, openServerSettings]);
  if (!server || !me) return null;

  const auth = computeAuthority(server, me.id);
  const sections = serverSections(auth);
  // A right lost while its page is open (a role taken away) falls back to the overview.
  const shown = sections.some((s) => s.id === active) ? active : 'overview';
  return (
    <SettingsFrame
      open
      onClose={() => openServerSettings(null)}
      title={server.name}
      sections={sections}
      active={shown}
      onSelect={setActive}
    >
      <Page key={`${server.id}:${shown}`} id={shown} server={server} auth={auth} myId={me.id} />
    </SettingsFrame>
  );
}

function Page({ id, ...props }: PageProps & { id: ServerSectionId }) {
  switch (id) {
    case 'overview':
      return <OverviewTab {...props} />;
    case 'roles':
      return <RolesTab {...props} />;
    case 'members':
      return <MembersTab {...props} />;
    case 'bans':
      return <BansTab {...props} />;
    case 'leave':
      return <LeaveTab {...props} />;
    default:
      return assertNever(id);
  }
}

function assertNever(x: never): never {
  throw new Error(`seção desconhecida: ${String(x)}`);
}
