// Whether the user's settings dialog is open. Views that open it (the voice
// bar's gear) only need this small module; the dialog's own code is loaded
// on first use.
import { useSyncExternalStore } from 'react';

let open = false;
const listeners = new Set<() => void>();

function set(value: boolean): void {
  if (open === value) return;
  open = value;
  for (const l of [...listeners]) l();
}

export function openSettings(): void {
  set(true);
}

export function closeSettings(): void {
  set(false);
}

function subscribe(fn: () => void) {
  listeners.add(fn);
  return () => {
    listeners.delete(fn);
  };
}

export function useSettingsOpen(): boolean {
  return useSyncExternalStore(
    subscribe,
    () => open,
    () => open,
  );
}
