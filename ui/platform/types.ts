// The Platform interface: the one door between the page and whatever hosts
// it. The variants (desktop.ts, browser.ts, fake.ts) implement it; platform.ts
// picks one for the page.
import type { TrayStatus } from '../../state/types';

export type { TrayStatus };

/** Whole percentage 0–100, or null while the download size is unknown. */
export type UpdateProgress = (percent: number | null) => void;

export interface UpdateOffer {
  version: string;
}

/** Label of the host window a page runs in. */
export type WindowLabel = 'main' | 'overlay';

/** JSON value as stored by the host's key-value store. */
export type JsonValue = null | boolean | number | string | JsonValue[] | { [key: string]: JsonValue };

/**
 * One open file of the host's persisted key-value store ("prefs.json").
 * Every operation answers asynchronously; changes stay in memory until
 * `save()` (automatic saving is off).
 */
export interface HostStore {
  entries(): Promise<Array<[string, JsonValue]>>;
  get(key: string): Promise<JsonValue | undefined>;
  set(key: string, value: JsonValue): Promise<void>;
  /** Resolves true when the key existed. */
  delete(key: string): Promise<boolean>;
  save(): Promise<void>;
}

export interface Platform {
  readonly isDesktop: boolean;

  /**
   * Registers a system-wide shortcut (accelerator text such as
   * "CommandOrControl+Shift+M"). A second registration of the same
   * accelerator replaces the first. Resolves to a function that releases it.
   */
  registerGlobalHotkey(accelerator: string, action: () => void): Promise<() => void>;
  setTrayStatus(status: TrayStatus): Promise<void>;
  /** Program version; "?" when the host cannot tell, "navegador" in a browser. */
  getAppVersion(): Promise<string>;
  /** Never fails: null when there is no update or the check failed. */
  checkForUpdate(): Promise<UpdateOffer | null>;
  installUpdate(onProgress?: UpdateProgress): Promise<void>;

  // Window buttons: fire and forget.
  minimizeWindow(): void;
  toggleMaximizeWindow(): void;
  closeWindow(): void;
  focusWindow(): void;

  toggleOverlay(): Promise<void>;
  /** Never fails. */
  notify(title: string, body: string): Promise<void>;

  // Host services used directly by the app shell (desktop only).
  /** Label of the current host window; null outside the desktop host. */
  readonly windowLabel: WindowLabel | null;
  /**
   * Opens a file of the host's key-value store by name, without automatic
   * saving and without default entries. Rejects outside the desktop host.
   */
  openStore(name: string): Promise<HostStore>;
}

/**
 * Attribute that marks a window drag area: a left press directly on the
 * element moves the window, a double press toggles maximize. Children that
 * are not marked themselves do not count.
 */
export const DRAG_AREA_ATTR = 'data-drag-area';

/** Spread onto an element to make it a drag area: `<div {...dragArea}>`. */
export const dragArea: Readonly<Record<typeof DRAG_AREA_ATTR, ''>> = Object.freeze({
  [DRAG_AREA_ATTR]: '' as const,
});
