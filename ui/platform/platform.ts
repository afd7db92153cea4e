// Picks the page's Platform. Views and stores call `getPlatform()` and never
// test which variant they got, except through `isDesktop` where a control
// only makes sense inside the desktop host.
import { createBrowserPlatform } from './browser';
import { createDesktopPlatform, hostBridgePresent } from './desktop';
import type { Platform } from './types';

export * from './types';

let current: Platform | undefined;

/** The page's Platform, chosen once: desktop when the host bridge is present. */
export function getPlatform(): Platform {
  if (!current)
    current = hostBridgePresent(globalThis)
      ? createDesktopPlatform(globalThis)
      : createBrowserPlatform(globalThis);
  return current;
}

/** Replaces the page's Platform (tests install a fake; undefined re-detects). */
export function setPlatform(p: Platform | undefined): void {
  current = p;
}
