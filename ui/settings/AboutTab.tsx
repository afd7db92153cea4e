// "Sobre": the program's version, the update control (desktop only) and the
// download page to pass on to friends.
import { useEffect, useState } from 'react';
import { getPlatform } from '../platform/platform';
import { Logo } from '../shell/Logo';
import { downloadPage, updateButtonLabel, versionLine, type UpdateState } from './aboutRules';
import { Download, Refresh } from './icons';
import { PageHeading } from './SettingsFrame';
import { useAlive } from './useAlive';

function UpdateControl() {
  const platform = getPlatform();
  const alive = useAlive();
  const [state, setState] = useState<UpdateState>({ kind: 'idle' });
  const set = (s: UpdateState) => {
    if (alive.current) setState(s);
  };
  const check = async () => {
    set({ kind: 'checking' });
    // The Platform answers null for a failed check as for "nothing new".
    const offer = await platform.checkForUpdate().catch(() => null);
    set(offer ? { kind: 'available', version: offer.version } : { kind: 'latest' });
  };
  const install = async () => {
    set({ kind: 'installing', percent: null });
    try {
      await platform.installUpdate((percent) => set({ kind: 'installing', percent }));
    } catch {
      set({ kind: 'idle' });
    }
  };
  if (state.kind === 'available') {
    return (
      <div className="st-update">
        <button type="button" className="btn-primary st-icon-btn" onClick={() => void install()}>
          <Download size={16} />
          {updateButtonLabel(state)}
        </button>
      </div>
    );
  }
  const busy = state.kind === 'checking' || state.kind === 'installing';
  return (
    <div className="st-update">
      <button type="button" className="st-btn-secondary" disabled={busy} onClick={() => void check()}>
        <Refresh size={16} className={state.kind === 'checking' ? 'st-spin' : undefined} />
        {updateButtonLabel(state)}
      </button>
      {state.kind === 'latest' ? <span className="st-note">Você já está na versão mais recente.</span> : null}
    </div>
  );
}

export function AboutTab() {
  const platform = getPlatform();
  const [version, setVersion] = useState('');
  useEffect(() => {
    let live = true;
    platform
      .getAppVersion()
      .then((v) => live && setVersion(v))
      .catch(() => undefined);
    return () => {
      live = false;
    };
  }, [platform]);
  return (
    <div className="st-page">
      <PageHeading title="Sobre" />
      <div className="st-card st-about-card">
        <div className="st-about-id">
          <Logo size={40} />
          <div>
            <div className="st-account-name">Velicor</div>
            <div className="st-account-email">{versionLine(version, platform.isDesktop)}</div>
          </div>
        </div>
        {platform.isDesktop ? <UpdateControl /> : null}
      </div>
      <p className="st-note st-download">
        Link de download para amigos: <span className="selectable st-link">{downloadPage()}</span>
      </p>
    </div>
  );
}
