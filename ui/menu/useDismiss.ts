import { useEffect, useRef, type RefObject } from 'react';

/**
 * Closes a floating surface (menu, popover) on Escape or on a press outside it.
 * A press on `anchor` is ignored so the button that opened the surface can toggle it
 * without the outside press closing it first.
 */
export function useDismiss(
  ref: RefObject<HTMLElement | null>,
  onClose: () => void,
  anchor?: HTMLElement | null,
): void {
  const closeRef = useRef(onClose);
  useEffect(() => {
    closeRef.current = onClose;
  });

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') closeRef.current();
    };
    const onDown = (e: MouseEvent) => {
      const t = e.target;
      if (t instanceof Node && (ref.current?.contains(t) || anchor?.contains(t))) return;
      closeRef.current();
    };
    window.addEventListener('keydown', onKey);
    // Capture: a press elsewhere must close the surface even if that view stops the event.
    window.addEventListener('mousedown', onDown, true);
    return () => {
      window.removeEventListener('keydown', onKey);
      window.removeEventListener('mousedown', onDown, true);
    };
  }, [ref, anchor]);
}
