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

/** Where a surface opened from the keyboard on `el` goes: under its left edge, in interface pixels. */
export function elementPoint(el: Element): { x: number; y: number } {
  const r = el.getBoundingClientRect();
  return pointerPoint({ clientX: r.left, clientY: r.bottom });
}

/**
 * Keyboard activation for a row drawn as role="button": Enter and Space press
 * it as a click would, at the row's own position since there is no pointer.
 */
export function onActivateKey(press: (at: { x: number; y: number }) => void) {
  return (e: { key: string; currentTarget: Element; target: EventTarget; preventDefault(): void }) => {
    if (e.target !== e.currentTarget || (e.key !== 'Enter' && e.key !== ' ')) return;
    e.preventDefault();
    press(elementPoint(e.currentTarget));
  };
}

/**
 * Where a press on a control happened. A click made with Enter or Space
 * carries no pointer position (detail 0, coordinates 0, 0), so what it opens
 * goes under the control instead of the window's corner.
 */
export function pressPoint(e: {
  type: string;
  detail: number;
  clientX: number;
  clientY: number;
  currentTarget: EventTarget | null;
}): { x: number; y: number } {
  if (e.type === 'click' && e.detail === 0 && e.currentTarget instanceof Element)
    return elementPoint(e.currentTarget);
  return pointerPoint(e);
}
