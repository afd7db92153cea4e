import { useSlot } from '../slots';

/** The overlay window's root until the missions overlay registers its own. */
export function OverlayRoot() {
  const Registered = useSlot('overlayRoot');
  if (Registered) return <Registered />;
  return (
    <div className="overlay-root">
      <div className="section-label">Missões</div>
    </div>
  );
}
