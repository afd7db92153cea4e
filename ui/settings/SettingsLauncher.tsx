// Mounted in the signed-in layout: loads the settings dialog the first time it
// is opened (it is rarely used, so it stays out of the start-up bundle) and
// closes it when the layout goes away (signing out).
import { lazy, Suspense, useEffect, useState } from 'react';
import { closeSettings, useSettingsOpen } from './opener';

const SettingsDialog = lazy(() => import('./SettingsDialog').then((m) => ({ default: m.SettingsDialog })));

export function SettingsLauncher() {
  const open = useSettingsOpen();
  const [loaded, setLoaded] = useState(false);
  if (open && !loaded) setLoaded(true);
  useEffect(() => closeSettings, []);
  if (!loaded) return null;
  return (
    <Suspense fallback={null}>
      <SettingsDialog open={open} onClose={closeSettings} />
    </Suspense>
  );
}
