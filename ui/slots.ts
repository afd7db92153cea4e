// Places in the layout that other view folders fill in (the voice bar at the
// foot of the side column, the voice room view in the main content). The
// owner of a slot registers its component once at start-up; until then the
// layout renders nothing there.
import { useSyncExternalStore, type ComponentType } from 'react';

export type SlotName = 'voiceBar' | 'voiceRoom' | 'overlayRoot';

export interface SlotProps {
  voiceBar: Record<string, never>;
  voiceRoom: { roomId: string };
  overlayRoot: Record<string, never>;
}

type AnySlot = ComponentType<never>;
const slots = new Map<SlotName, AnySlot>();
const listeners = new Set<() => void>();
let version = 0;

export function registerSlot<N extends SlotName>(name: N, component: ComponentType<SlotProps[N]>): void {
  slots.set(name, component as AnySlot);
  version++;
  for (const l of [...listeners]) l();
}

function subscribe(fn: () => void) {
  listeners.add(fn);
  return () => {
    listeners.delete(fn);
  };
}

export function useSlot<N extends SlotName>(name: N): ComponentType<SlotProps[N]> | null {
  useSyncExternalStore(
    subscribe,
    () => version,
    () => version,
  );
  return (slots.get(name) as ComponentType<SlotProps[N]> | undefined) ?? null;
}

// Store extensions (the call state) installed when the main window's store
// is created; registered by their owners before main.tsx starts the page.
import type { StoreExtension } from '../state/extension';

const extensions: StoreExtension[] = [];

export function registerStoreExtension(ext: StoreExtension): void {
  if (!extensions.some((e) => e.name === ext.name)) extensions.push(ext);
}

export function storeExtensions(): readonly StoreExtension[] {
  return extensions;
}
