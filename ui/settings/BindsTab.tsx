// "Atalhos": one row per action; "Gravar" records the next key or side mouse button.
import { useEffect, useRef } from 'react';
import {
  KEYBIND_ACTIONS,
  recordMouse,
  recordPress,
  type Keybind,
  type KeybindAction,
} from '../../voice/keybinds';
import { useSession, useSessionActions } from '../session';
import { bindingLabel, displacedBy } from './bindRules';
import { PageHeading } from './SettingsFrame';

export interface BindsTabProps {
  /** The action being recorded (held by the dialog, which then leaves Escape alone). */
  recording: KeybindAction | null;
  onRecording: (action: KeybindAction | null) => void;
}

/** Stores a recorded binding, taking the same press away from any other action. */
function useStoreBinding(): (action: KeybindAction, binding: Keybind) => void {
  const actions = useSessionActions();
  const binds = useSession((s) => s.call.keybinds);
  const latest = useRef(binds);
  useEffect(() => {
    latest.current = binds;
  });
  return (action, binding) => {
    for (const other of displacedBy(latest.current, action, binding)) actions.setKeybind(other, null);
    actions.setKeybind(action, binding);
  };
}

/**
 * While an action is recorded, the window's key presses and side-button
 * presses go to the recording before anything else sees them (the dialog's
 * Escape, the size keys, the shortcuts themselves).
 */
function useRecorder(recording: KeybindAction | null, onRecording: (a: KeybindAction | null) => void) {
  const store = useStoreBinding();
  const { holdHotkeys } = useSessionActions();
  // The system hands a registered combination to its handler before the
  // window sees it: without the hold, pressing a bound combination to move it
  // to another action would run that action instead of being recorded.
  const active = recording !== null;
  useEffect(() => {
    if (!active) return;
    holdHotkeys(true);
    return () => holdHotkeys(false);
  }, [active, holdHotkeys]);
  const latest = useRef({ store, onRecording });
  useEffect(() => {
    latest.current = { store, onRecording };
  });
  useEffect(() => {
    if (!recording) return;
    const onKey = (e: KeyboardEvent) => {
      e.preventDefault();
      e.stopImmediatePropagation();
      const outcome = recordPress(e);
      if (outcome === 'wait') return;
      if (outcome !== 'cancel') latest.current.store(recording, outcome);
      latest.current.onRecording(null);
    };
    const onMouse = (e: MouseEvent) => {
      const binding = recordMouse(e.button);
      if (!binding) return;
      e.preventDefault();
      e.stopImmediatePropagation();
      latest.current.store(recording, binding);
      latest.current.onRecording(null);
    };
    // The side buttons' own effect (back and forward) comes with the release.
    const swallow = (e: MouseEvent) => {
      if (e.button === 3 || e.button === 4) e.preventDefault();
    };
    window.addEventListener('keydown', onKey, true);
    window.addEventListener('mousedown', onMouse, true);
    window.addEventListener('mouseup', swallow, true);
    return () => {
      window.removeEventListener('keydown', onKey, true);
      window.removeEventListener('mousedown', onMouse, true);
      window.removeEventListener('mouseup', swallow, true);
    };
  }, [recording]);
}

export function BindsTab({ recording, onRecording }: BindsTabProps) {
  const binds = useSession((s) => s.call.keybinds);
  const actions = useSessionActions();
  useRecorder(recording, onRecording);
  // Leaving the page ends a recording in progress.
  const stop = useRef(onRecording);
  useEffect(() => {
    stop.current = onRecording;
  });
  useEffect(() => () => stop.current(null), []);
  return (
    <div className="st-page">
      <PageHeading
        title="Atalhos"
        hint="Qualquer tecla vale e funciona mesmo em jogo (atalho global). Botões do mouse valem com o app aberto."
      />
      <div className="st-binds">
        {KEYBIND_ACTIONS.map(({ action, label }) => {
          const bound = binds[action];
          return (
            <div key={action} className="st-bind-row" data-action={action}>
              <span className="st-bind-label">{label}</span>
              {recording === action ? (
                <span className="st-bind-waiting" role="status">
                  Pressione tecla ou mouse… (Esc cancela)
                </span>
              ) : (
                <div className="st-bind-controls">
                  <kbd className="st-bind-key">{bindingLabel(bound)}</kbd>
                  <button
                    type="button"
                    className="st-btn-small"
                    aria-label={`Gravar: ${label}`}
                    onClick={() => onRecording(action)}
                  >
                    Gravar
                  </button>
                  {bound ? (
                    <button
                      type="button"
                      className="st-btn-small"
                      aria-label={`Limpar: ${label}`}
                      onClick={() => actions.setKeybind(action, null)}
                    >
                      Limpar
                    </button>
                  ) : null}
                </div>
              )}
            </div>
          );
        })}
      </div>
      <p className="st-note">Cuidado com letras soltas: o atalho dispara até digitando em outro app.</p>
    </div>
  );
}
