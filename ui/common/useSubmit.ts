import { useEffect, useRef, useState, type RefObject } from 'react';

export interface Submit {
  busy: boolean;
  /** The text shown for the last failure; empty when there is none. */
  error: string;
  setError: (text: string) => void;
  /** False once the form is gone: a successful request often closes it. */
  alive: RefObject<boolean>;
  /** Runs `task` with `busy` set, keeping the text for its failure. */
  run: (task: () => Promise<void>) => Promise<void>;
}

/** A form that sends one request at a time and shows why the last one failed. */
export function useSubmit(errorText: (err: unknown) => string): Submit {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  const run = async (task: () => Promise<void>) => {
    setBusy(true);
    setError('');
    try {
      await task();
    } catch (err) {
      if (alive.current) setError(errorText(err));
    } finally {
      if (alive.current) setBusy(false);
    }
  };

  return { busy, error, setError, alive, run };
}
