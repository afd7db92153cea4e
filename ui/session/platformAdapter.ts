import type { StorePlatform } from '../../state/ports';
import type { Platform } from '../platform/platform';

/** Where the main window's focus is read: the page's own window and document. */
export interface FocusSource {
  hasFocus(): boolean;
  addEventListener(type: 'focus', fn: () => void): void;
  removeEventListener(type: 'focus', fn: () => void): void;
}

function pageFocus(): FocusSource | null {
  if (typeof window === 'undefined' || typeof document === 'undefined') return null;
  return {
    hasFocus: () => document.hasFocus(),
    addEventListener: (t, fn) => window.addEventListener(t, fn),
    removeEventListener: (t, fn) => window.removeEventListener(t, fn),
  };
}

/** The Platform as the session store sees it, plus the window's input focus. */
export function storePlatformFrom(
  platform: Platform,
  focus: FocusSource | null = pageFocus(),
): StorePlatform {
  return {
    notify: (title, body) => platform.notify(title, body),
    setTrayStatus: (status) => platform.setTrayStatus(status),
    windowFocused: () => focus?.hasFocus() ?? false,
    onWindowFocus(fn) {
      if (!focus) return () => undefined;
      focus.addEventListener('focus', fn);
      return () => focus.removeEventListener('focus', fn);
    },
  };
}
