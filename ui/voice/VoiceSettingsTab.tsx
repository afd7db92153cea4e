// The "Voz e vídeo" tab of the settings dialog: devices, input sensitivity
// with its live meter, noise suppression and the screen-share quality.
import { useEffect, useRef, useState } from 'react';
import { VoiceEngine } from '../../voice/engine';
import { startMicTest } from '../../voice/micTest';
import { SHARE_PRESET_IDS, SHARE_PRESETS } from '../../voice/share';
import type { AudioDevice, GateMode, MicLevel, NoiseMode, SharePresetId } from '../../voice/types';
import { useSession, useSessionActions } from '../session';
import { fraction, meterView } from './meter';
import './voice.css';

const NOISE: Array<{ value: NoiseMode; label: string; hint: string }> = [
  { value: 'off', label: 'Desligada', hint: 'Microfone sem filtro — para quem tem mic bom.' },
  { value: 'browser', label: 'Padrão', hint: 'Supressão nativa do navegador. Leve, sem custo.' },
  {
    value: 'rnnoise',
    label: 'RNNoise (forte)',
    hint: 'Filtro open source, corta ventilador/teclado. Para mics ruidosos.',
  },
];

const GATE: Array<{ value: GateMode; label: string; hint: string }> = [
  { value: 'off', label: 'Desligada', hint: 'Transmite sempre — o que o mic captar, os outros ouvem.' },
  { value: 'auto', label: 'Automática', hint: 'Acompanha o ruído de fundo e só abre quando você fala.' },
  { value: 'manual', label: 'Manual', hint: 'Você escolhe o nível mínimo para abrir o microfone.' },
];

function DeviceSelect({
  label,
  kind,
  empty,
  unnamed,
  onShown,
}: {
  label: string;
  kind: 'audioinput' | 'audiooutput';
  empty: string;
  unnamed: string;
  /** The device the list shows, once the list is known and after every choice. */
  onShown?: (id: string) => void;
}) {
  const actions = useSessionActions();
  const [devices, setDevices] = useState<AudioDevice[] | null>(null);
  const [chosen, setChosen] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    void VoiceEngine.listAudioDevices(kind).then((list) => live && setDevices(list));
    return () => {
      live = false;
    };
  }, [kind]);
  const list = devices ?? [];
  const stored = VoiceEngine.preferredDevice(kind);
  const value = chosen ?? (stored && list.some((d) => d.id === stored) ? stored : (list[0]?.id ?? ''));
  // The microphone test listens to the device shown, also when that is the
  // list's first entry rather than a stored choice.
  const report = useRef(onShown);
  useEffect(() => {
    report.current = onShown;
  });
  const known = devices !== null;
  useEffect(() => {
    if (known) report.current?.(value);
  }, [known, value]);
  return (
    <label className="vs-field">
      <span className="share-label">{label}</span>
      <select
        aria-label={label}
        value={value}
        onChange={(e) => {
          setChosen(e.target.value);
          void actions.setAudioDevice(kind, e.target.value);
        }}
      >
        {list.length === 0 ? (
          <option value="">{empty}</option>
        ) : (
          list.map((d) => (
            <option key={d.id} value={d.id}>
              {d.label || unnamed}
            </option>
          ))
        )}
      </select>
    </label>
  );
}

/** Live gate reports while in a call, at most one per 80 ms, rounded. */
function useLiveLevel(connected: boolean): MicLevel | null {
  const [level, setLevel] = useState<MicLevel | null>(null);
  useEffect(() => {
    if (!connected) return;
    let last = 0;
    const off = VoiceEngine.onMicLevel((l) => {
      const now = performance.now();
      if (now - last < 80) return;
      last = now;
      setLevel({ db: Math.round(l.db), threshold: Math.round(l.threshold), open: l.open });
    });
    return () => {
      off();
      setLevel(null);
    };
  }, [connected]);
  return connected ? level : null;
}

/** The test level; a change of device restarts the test on it. */
function useMicTest(running: boolean, device: string | undefined): number {
  const [level, setLevel] = useState(-100);
  useEffect(() => {
    if (!running) return;
    return startMicTest(device, setLevel);
  }, [running, device]);
  return running ? level : -100;
}

export function VoiceSettingsTab() {
  const actions = useSessionActions();
  const gate = useSession((s) => s.call.micGate);
  const noise = useSession((s) => s.call.noiseMode);
  const connected = useSession((s) => s.call.connectedRoomId !== null);
  const [testing, setTesting] = useState(true);
  const [preset, setPreset] = useState<SharePresetId>(() => VoiceEngine.getSharePreset());
  const live = useLiveLevel(connected);
  const [micDevice, setMicDevice] = useState(() => VoiceEngine.preferredDevice('audioinput'));
  const testLevel = useMicTest(testing, micDevice);
  const view = meterView({
    mode: gate.mode,
    thresholdDb: gate.thresholdDb,
    live,
    testRunning: testing,
    testLevel,
  });
  return (
    <div className="voice-settings">
      <h2>Voz e vídeo</h2>
      <p className="share-note">Mudanças de dispositivo valem na hora, inclusive em chamada.</p>
      <div className="vs-devices">
        <DeviceSelect
          label="Microfone"
          kind="audioinput"
          empty="Nenhum microfone encontrado"
          unnamed="Microfone sem nome"
          onShown={(id) => setMicDevice(id || undefined)}
        />
        <DeviceSelect
          label="Saída de áudio"
          kind="audiooutput"
          empty="Nenhuma saída encontrada"
          unnamed="Saída sem nome"
        />
      </div>
      <div className="vs-section">
        <div className="vs-row">
          <span className="share-label">Sensibilidade de entrada</span>
          <button type="button" className="btn-quiet" onClick={() => setTesting((t) => !t)}>
            {testing ? 'Pausar teste' : 'Testar mic'}
          </button>
        </div>
        <div className="voice-seg" role="radiogroup" aria-label="Sensibilidade de entrada">
          {GATE.map((g) => (
            <button
              key={g.value}
              type="button"
              role="radio"
              aria-checked={gate.mode === g.value}
              className={gate.mode === g.value ? 'on' : ''}
              onClick={() => void actions.setMicGate({ ...gate, mode: g.value })}
            >
              {g.label}
            </button>
          ))}
        </div>
        <p className="share-note">{GATE.find((g) => g.value === gate.mode)?.hint}</p>
        <div className="vs-meter" data-testid="mic-meter">
          {view.segments.map((s, i) => (
            <span key={i} className={`vs-seg ${s}`} />
          ))}
          {view.threshold !== null ? (
            <span
              className="vs-marker"
              style={{ left: `${fraction(view.threshold) * 100}%` }}
              title={`Limiar: ${Math.round(view.threshold)} dB`}
            />
          ) : null}
        </div>
        {gate.mode === 'manual' ? (
          <input
            type="range"
            min={-90}
            max={-10}
            step={1}
            value={gate.thresholdDb}
            aria-label="Limiar da sensibilidade"
            onChange={(e) => void actions.setMicGate({ ...gate, thresholdDb: Number(e.target.value) })}
          />
        ) : null}
        <p className="vs-status">{view.status}</p>
      </div>
      <label className="vs-field">
        <span className="share-label">Supressão de ruído</span>
        <select
          aria-label="Supressão de ruído"
          value={noise}
          onChange={(e) => void actions.setNoiseMode(e.target.value as NoiseMode)}
        >
          {NOISE.map((n) => (
            <option key={n.value} value={n.value}>
              {n.label}
            </option>
          ))}
        </select>
        <span className="share-note">
          {NOISE.find((n) => n.value === noise)?.hint} Vale na hora, inclusive em chamada.
        </span>
      </label>
      <label className="vs-field">
        <span className="share-label">Qualidade da transmissão de tela</span>
        <select
          aria-label="Qualidade da transmissão de tela"
          value={preset}
          onChange={(e) => {
            const id = e.target.value as SharePresetId;
            setPreset(id);
            VoiceEngine.setSharePreset(id);
          }}
        >
          {SHARE_PRESET_IDS.map((id) => (
            <option key={id} value={id}>
              {SHARE_PRESETS[id].label}
            </option>
          ))}
        </select>
        <span className="share-note">Vale a partir da próxima transmissão.</span>
      </label>
    </div>
  );
}
