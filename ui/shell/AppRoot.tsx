import { useEffect, useState } from 'react';
import { useSession } from '../session';
import { SignInScreen } from '../signin/SignInScreen';
import { MainLayout } from './MainLayout';
import { TitleBar } from './TitleBar';
import { useUiScale } from './uiScale';

function useWindowHeight(): number {
  const [h, setH] = useState(() => window.innerHeight);
  useEffect(() => {
    const on = () => setH(window.innerHeight);
    window.addEventListener('resize', on);
    return () => window.removeEventListener('resize', on);
  }, []);
  return h;
}

export function AppRoot() {
  const scale = useUiScale();
  const height = useWindowHeight();
  const restoring = useSession((s) => s.authRestoring);
  const signedIn = useSession((s) => s.user !== null);
  return (
    // Divided by the factor so that, once magnified, it fills the window exactly.
    <div className="app-root" style={{ height: height / scale }}>
      <TitleBar />
      {restoring ? (
        <div className="app-loading">Carregando…</div>
      ) : signedIn ? (
        <MainLayout />
      ) : (
        <SignInScreen />
      )}
    </div>
  );
}
