import { getUiScale } from '../shell/uiScale';

/** Left/top of a floating menu: kept off the right and bottom edges only. */
export function menuPosition(
  x: number,
  y: number,
  viewport: { width: number; height: number },
): { left: number; top: number } {
  return { left: Math.min(x, viewport.width - 200), top: Math.min(y, viewport.height - 80) };
}

/** Pointer position of a mouse event in interface pixels (the page is magnified). */
export function pointerPoint(e: { clientX: number; clientY: number }): { x: number; y: number } {
  const f = getUiScale();
  return { x: e.clientX / f, y: e.clientY / f };
}
