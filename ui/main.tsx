import '@fontsource-variable/inter/wght.css';
import './theme/theme.css';
import './shell/shell.css';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { SessionStore } from '../state/store';
import { getPlatform } from './platform/platform';
import { bindStore } from './bindStore';
import { ViewStoreProvider } from './store';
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

  const store = new SessionStore({
    platform: {
      notify: (title, body) => platform.notify(title, body),
      setTrayStatus: (status) => platform.setTrayStatus(status),
      windowFocused: () => document.hasFocus(),
      onWindowFocus(fn) {
        window.addEventListener('focus', fn);
        return () => window.removeEventListener('focus', fn);
      },
    },
  });
  void store.start();
  const view = bindStore(store);
  root.render(
    <StrictMode>
      <ViewStoreProvider store={view}>
        <AppRoot />
      </ViewStoreProvider>
    </StrictMode>,
  );
}

const el = document.getElementById('root');
if (el) void start(el);
