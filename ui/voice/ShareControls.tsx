// The share dialog (quality before the system picker) and the transmission
// panel that steers a running share.
import { useRef, useState } from 'react';
import { Modal } from '../common/Modal';
import { RadioGroup } from '../common/RadioGroup';
import { useDismiss } from '../menu/useDismiss';
import {
  joinPresetId,
  shortLabel,
  splitPresetId,
  type ShareFps,
  type ShareResolution,
} from '../../voice/share';
import { VoiceEngine } from '../../voice/engine';
import { useSessionActions } from '../session';
import { Screen } from './icons';

const RESOLUTIONS: ShareResolution[] = ['720p', '1080p', '1440p'];
const FPS: ShareFps[] = ['30', '60'];

function Segmented<T extends string>(p: {
  options: T[];
  value: T;
  onChange: (v: T) => void;
  label: string;
  render: (v: T) => string;
}) {
  return <RadioGroup className="voice-seg" {...p} />;
}

export function ShareDialog({ open, onClose }: { open: boolean; onClose: () => void }) {
  const actions = useSessionActions();
  return (
    <Modal open={open} onClose={onClose} label="Compartilhar tela" maxWidth={420}>
      {open ? <ShareDialogBody onClose={onClose} start={() => void actions.toggleScreenShare()} /> : null}
    </Modal>
  );
}

function ShareDialogBody({ onClose, start }: { onClose: () => void; start: () => void }) {
  // Read once per opening: the body mounts each time the dialog opens.
  const [initial] = useState(() => splitPresetId(VoiceEngine.getSharePreset()));
  const [res, setRes] = useState<ShareResolution>(initial.resolution);
  const [fps, setFps] = useState<ShareFps>(initial.fps);
  const [audio, setAudio] = useState(() => VoiceEngine.shareAudioPref());
  return (
    <div className="share-dialog">
      <h2 className="share-title">
        <Screen size={18} /> Compartilhar tela
      </h2>
      <p className="share-text">Escolha a qualidade — depois o sistema pergunta qual tela ou janela.</p>
      <div className="share-field">
        <div className="share-label section-label">Resolução</div>
        <Segmented options={RESOLUTIONS} value={res} onChange={setRes} label="Resolução" render={(v) => v} />
      </div>
      <div className="share-field">
        <div className="share-label section-label">Quadros por segundo</div>
        <Segmented
          options={FPS}
          value={fps}
          onChange={setFps}
          label="Quadros por segundo"
          render={(v) => `${v} fps`}
        />
        {fps === '60' ? (
          <p className="share-note">
            60 fps prioriza fluidez: se a conexão apertar, a resolução cai antes do FPS.
          </p>
        ) : null}
      </div>
      <label className="share-check">
        <input
          type="checkbox"
          checked={audio}
          onChange={(e) => {
            setAudio(e.target.checked);
            VoiceEngine.setShareAudioPref(e.target.checked);
          }}
        />
        Compartilhar áudio
      </label>
      {audio ? (
        <p className="share-note">
          Para o som do sistema ir junto, escolha <b>Tela inteira</b> no seletor e marque a caixa de áudio
          dele.
        </p>
      ) : null}
      <div className="share-buttons">
        <button type="button" className="btn-quiet" onClick={onClose}>
          Cancelar
        </button>
        <button
          type="button"
          className="btn-accent"
          onClick={() => {
            VoiceEngine.setSharePreset(joinPresetId(res, fps));
            onClose();
            start();
          }}
        >
          Transmitir
        </button>
      </div>
    </div>
  );
}

export function TransmissionPanel({ onClose, anchor }: { onClose: () => void; anchor: HTMLElement | null }) {
  const actions = useSessionActions();
  const stored = VoiceEngine.getSharePreset();
  const [initial] = useState(() => splitPresetId(stored));
  const [res, setRes] = useState<ShareResolution>(initial.resolution);
  const [fps, setFps] = useState<ShareFps>(initial.fps);
  const chosen = joinPresetId(res, fps);
  const differs = chosen !== stored;
  const ref = useRef<HTMLDivElement>(null);
  useDismiss(ref, onClose, anchor);
  return (
    <div ref={ref} className="transmission-panel" role="dialog" aria-label="Transmissão">
      <div className="transmission-title">
        <span className="dot accent" /> Transmitindo · {shortLabel(stored)}
      </div>
      <div className="share-field">
        <div className="share-label section-label">Resolução</div>
        <Segmented options={RESOLUTIONS} value={res} onChange={setRes} label="Resolução" render={(v) => v} />
      </div>
      <div className="share-field">
        <div className="share-label section-label">FPS</div>
        <Segmented options={FPS} value={fps} onChange={setFps} label="FPS" render={(v) => `${v} fps`} />
      </div>
      {differs ? (
        <button
          type="button"
          className="btn-accent wide"
          onClick={() => {
            onClose();
            VoiceEngine.setSharePreset(chosen);
            void actions.switchShareSource();
          }}
        >
          Aplicar {shortLabel(chosen)}
        </button>
      ) : null}
      <p className="share-note">
        {differs ? 'Aplicar pede a tela de novo; a live continua.' : 'Mude a qualidade e toque em Aplicar.'}
      </p>
      <div className="share-buttons">
        <button
          type="button"
          className="btn-quiet"
          onClick={() => {
            onClose();
            void actions.switchShareSource();
          }}
        >
          Trocar janela
        </button>
        <button
          type="button"
          className="btn-danger"
          onClick={() => {
            onClose();
            void actions.toggleScreenShare();
          }}
        >
          Parar
        </button>
      </div>
    </div>
  );
}
