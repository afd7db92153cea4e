// The interface size factor, held once per window.
import { useSyncExternalStore } from 'react';
import { getPref, setPref, type PrefKey } from '../../net/prefs';

export const UI_SCALES = [0.9, 1, 1.1, 1.25] as const;
export type UiScale = (typeof UI_SCALES)[number];
export const UI_SCALE_KEY = 'vorna.uiScale';
export const UI_SCALE_EVENT = 'vorna:ui-scale';

let current: UiScale = 1;
const listeners = new Set<() => void>();

function readStorage(key: string): string | null {
  return getPref(key as PrefKey);
}

function writeStorage(key: string, value: string): void {
  setPref(key as PrefKey, value);
}

export function getUiScale(): UiScale {
  return current;
}

/** The stored factor when it is exactly one of the four steps, else 1. */
export function loadUiScale(): UiScale {
  const raw = readStorage(UI_SCALE_KEY);
  if (raw === null || raw.trim() === '') return 1;
  const n = Number(raw);
  return (UI_SCALES as readonly number[]).includes(n) ? (n as UiScale) : 1;
}

/** Element magnified by the factor; main.tsx points it at the page root. */
let target: HTMLElement | null = null;
export function setUiScaleTarget(el: HTMLElement | null): void {
  target = el;
  if (el) applyZoom(el, current);
}

function applyZoom(el: HTMLElement, value: number) {
  (el.style as CSSStyleDeclaration & { zoom: string }).zoom = String(value);
}

export function setUiScale(value: UiScale): void {
  current = value;
  writeStorage(UI_SCALE_KEY, String(value));
  if (target) applyZoom(target, value);
  for (const l of [...listeners]) l();
  if (typeof window !== 'undefined') {
    window.dispatchEvent(new CustomEvent<number>(UI_SCALE_EVENT, { detail: value }));
  }
}

export function stepUiScale(delta: 1 | -1): UiScale {
  const i = UI_SCALES.indexOf(current);
  const next = UI_SCALES[Math.min(UI_SCALES.length - 1, Math.max(0, i + delta))]!;
  setUiScale(next);
  return next;
}

/** Ctrl (without Alt) with 0, = / + or -; returns whether the key was handled. */
export function handleScaleKey(
  e: Pick<KeyboardEvent, 'ctrlKey' | 'altKey' | 'key' | 'preventDefault'>,
): boolean {
  if (!e.ctrlKey || e.altKey) return false;
  if (e.key === '0') setUiScale(1);
  else if (e.key === '=' || e.key === '+') stepUiScale(1);
  else if (e.key === '-') stepUiScale(-1);
  else return false;
  e.preventDefault();
  return true;
}

export function installScaleKeys(win: Window = window): () => void {
  const onKey = (e: KeyboardEvent) => {
    handleScaleKey(e);
  };
  win.addEventListener('keydown', onKey);
  return () => win.removeEventListener('keydown', onKey);
}

/** Window size in interface pixels (what floating panels must stay inside). */
export function unscaledViewport(): { width: number; height: number } {
  return { width: window.innerWidth / current, height: window.innerHeight / current };
}

function subscribe(fn: () => void) {
  listeners.add(fn);
  return () => {
    listeners.delete(fn);
  };
}

export function useUiScale(): UiScale {
  return useSyncExternalStore(subscribe, getUiScale, getUiScale);
}
