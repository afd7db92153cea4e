// Mounted in the signed-in layout: the server settings dialog is loaded the
// first time a server's settings are opened, so it stays out of the start-up
// bundle.
import { lazy, Suspense } from 'react';
import { useSession } from '../session';

const ServerSettings = lazy(() => import('./ServerSettings').then((m) => ({ default: m.ServerSettings })));

export function ServerSettingsLauncher() {
  const open = useSession((s) => s.serverSettingsId !== null);
  if (!open) return null;
  return (
    <Suspense fallback={null}>
      <ServerSettings />
    </Suspense>
  );
}
