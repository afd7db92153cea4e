import { useEffect, useRef, type RefObject } from 'react';

/**
 * True while the component is mounted. A page closed while its request runs
 * must not set state from the answer (the store action still completes).
 */
export function useAlive(): RefObject<boolean> {
  const alive = useRef(false);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);
  return alive;
}
