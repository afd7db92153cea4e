import { lazy, Suspense } from 'react';

// Only the overlay window needs it, so the main window never loads its code.
const OverlayPanel = lazy(() => import('../overlay/OverlayPanel'));

/** The overlay window's root. */
export function OverlayRoot() {
  return (
    <Suspense fallback={null}>
      <OverlayPanel />
    </Suspense>
  );
}
