import '@fontsource-variable/inter/wght.css';
import './theme/theme.css';
import './shell/shell.css';
// First, so the bootstrap request leaves before the rest of the page is evaluated.
import './startEarly';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { createSessionStore } from '../state/store';
import { getPlatform } from './platform/platform';
import { SessionProvider, storePlatformFrom } from './session';
import { AppRoot } from './shell/AppRoot';
import { OverlayRoot } from './shell/OverlayRoot';
import { pageLocalPrefs } from './shell/localPrefs';
import { startPrefsMirror } from './shell/prefsMirror';
import { installScaleKeys, loadUiScale, setUiScale, setUiScaleTarget } from './shell/uiScale';
import { windowRole } from './shell/windowRole';

async function start(el: HTMLElement) {
  const platform = getPlatform();
  const role = windowRole(window.location.search, () => platform.windowLabel);

  if (platform.isDesktop) {
    // The interface starts whether or not the mirror could be set up.
    await startPrefsMirror(() => platform.openStore('prefs.json'), pageLocalPrefs).catch(() => null);
  }

  const root = createRoot(el);
  if (role === 'overlay') {
    root.render(
      <StrictMode>
        <OverlayRoot />
      </StrictMode>,
    );
    return;
  }

  setUiScaleTarget(el);
  setUiScale(loadUiScale());
  installScaleKeys();

  const store = createSessionStore({
    platform: storePlatformFrom(platform),
    call: { platform },
  });
  root.render(
    <StrictMode>
      <SessionProvider store={store}>
        <AppRoot />
      </SessionProvider>
    </StrictMode>,
  );
}

const el = document.getElementById('root');
if (el) void start(el);
