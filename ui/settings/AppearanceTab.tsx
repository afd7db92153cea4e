// "Aparência": interface size, system notifications and interface sounds.
import { useEffect, useState } from 'react';
import { loadNotifyPrefs, saveNotifyPrefs, type NotifyPrefs } from '../../state/notify';
import { RadioGroup } from '../common/RadioGroup';
import { interfaceSounds } from '../../voice/sounds';
import { getUiScale, setUiScale, UI_SCALE_EVENT, UI_SCALES, type UiScale } from '../shell/uiScale';
import { PageHeading } from './SettingsFrame';
import { SwitchRow } from './SwitchRow';

export const SCALE_LABELS: Record<UiScale, string> = {
  0.9: 'Compacto (90%)',
  1: 'Normal (100%)',
  1.1: 'Grande (110%)',
  1.25: 'Maior (125%)',
};

/** The factor read at opening, then every announced change (the size keys too). */
function useAnnouncedScale(): number {
  const [scale, setScale] = useState<number>(getUiScale);
  useEffect(() => {
    const on = (e: Event) => {
      const v = (e as CustomEvent<unknown>).detail;
      if (typeof v === 'number') setScale(v);
    };
    window.addEventListener(UI_SCALE_EVENT, on);
    return () => window.removeEventListener(UI_SCALE_EVENT, on);
  }, []);
  return scale;
}

export function AppearanceTab() {
  const scale = useAnnouncedScale();
  const [notify, setNotify] = useState<NotifyPrefs>(() => loadNotifyPrefs());
  const [sfx, setSfx] = useState(() => interfaceSounds.sfxEnabled());
  const changeNotify = (patch: Partial<NotifyPrefs>) => {
    const next = { ...notify, ...patch };
    setNotify(next);
    saveNotifyPrefs(next);
  };
  const changeSfx = (on: boolean) => {
    setSfx(on);
    interfaceSounds.setSfxEnabled(on);
    if (on) interfaceSounds.join();
  };
  return (
    <div className="st-page">
      <PageHeading
        title="Aparência"
        hint="Ctrl+0 volta ao tamanho normal; Ctrl+= e Ctrl+- ajustam — vale em qualquer tela."
      />
      <section className="st-section">
        <span className="section-label" id="st-scale-label">
          Tamanho da interface
        </span>
        <RadioGroup
          className="st-scales"
          itemClassName="st-scale"
          labelledBy="st-scale-label"
          options={UI_SCALES}
          value={scale}
          onChange={setUiScale}
          render={(v) => SCALE_LABELS[v]}
        />
      </section>
      <section className="st-section">
        <span className="section-label">Notificações do sistema</span>
        <p className="st-note">Status “Ocupado” (clique no seu nome, embaixo à esquerda) silencia tudo.</p>
        <SwitchRow
          label="Mensagens privadas"
          hint="Quando você não está olhando a conversa."
          checked={notify.dms}
          onChange={(on) => changeNotify({ dms: on })}
        />
        <SwitchRow
          label="Mensagens nos servidores"
          hint="Só com a Velicor em segundo plano."
          checked={notify.servers}
          onChange={(on) => changeNotify({ servers: on })}
        />
      </section>
      <section className="st-section">
        <span className="section-label">Sons</span>
        <SwitchRow
          label="Sons da interface"
          hint="Entrar/sair da sala, mutar, live, mensagem privada…"
          checked={sfx}
          onChange={changeSfx}
        />
      </section>
    </div>
  );
}
