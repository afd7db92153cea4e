// Platform in an ordinary browser tab: host features either do nothing or
// fall back to what a web page can do by itself.
import type { HostStore, Platform, TrayStatus, UpdateOffer, UpdateProgress } from './types';

/** The parts of the page's global scope the browser variant touches. */
export interface BrowserEnv {
  location?: { pathname: string };
  open?: (url?: string, target?: string, features?: string) => unknown;
  focus?: () => void;
  console?: { info(...args: unknown[]): void };
  Notification?: BrowserNotificationCtor;
}

export interface BrowserNotificationCtor {
  readonly permission: NotificationPermission;
  requestPermission(): Promise<NotificationPermission>;
  new (title: string, options?: { body?: string }): unknown;
}

export const OVERLAY_POPUP_NAME = 'velicor-overlay';
export const OVERLAY_POPUP_FEATURES = 'width=380,height=520';

/** Address of the overlay popup: the current path with "?overlay=1". */
export function overlayPopupUrl(pathname: string): string {
  return `${pathname || '/'}?overlay=1`;
}

export function createBrowserPlatform(env: BrowserEnv = globalThis as BrowserEnv): Platform {
  const noop = () => {};
  return {
    isDesktop: false,
    windowLabel: null,
    async registerGlobalHotkey(accelerator: string) {
      (env.console ?? console).info(`[vorna] hotkey global "${accelerator}" ignorada no navegador`);
      return noop;
    },
    async setTrayStatus(_status: TrayStatus) {},
    async getAppVersion() {
      return 'navegador';
    },
    async checkForUpdate(): Promise<UpdateOffer | null> {
      return null;
    },
    async installUpdate(_onProgress?: UpdateProgress) {},
    minimizeWindow: noop,
    toggleMaximizeWindow: noop,
    closeWindow: noop,
    focusWindow() {
      try {
        env.focus?.();
      } catch {
        // Focusing is a courtesy; a browser may refuse it.
      }
    },
    async toggleOverlay() {
      const path = env.location?.pathname ?? '/';
      // The fixed name makes a second call reuse the popup instead of opening another.
      env.open?.(overlayPopupUrl(path), OVERLAY_POPUP_NAME, OVERLAY_POPUP_FEATURES);
    },
    async notify(title: string, body: string) {
      try {
        const N = env.Notification;
        if (!N) return;
        let permission = N.permission;
        if (permission === 'default') permission = await N.requestPermission();
        if (permission === 'granted') new N(title, { body });
      } catch {
        // Notifications are best effort.
      }
    },
    openStore(_name: string): Promise<HostStore> {
      return Promise.reject(new Error('armazenamento do aplicativo indisponível no navegador'));
    },
  };
}
