// The whole content of the overlay window: the missions of the server last
// active in the main window, meant to float over a game.
import { useEffect, useState, useSyncExternalStore } from 'react';
import { api } from '../../net/api';
import { GatewayClient } from '../../net/gateway';
import { getPref } from '../../net/prefs';
import { dragArea, getPlatform } from '../platform/platform';
import { IconCheck, IconChecklist, IconClose } from '../shell/icons';
import { IconGrip } from '../missions/icons';
import { orderMissions } from '../missions/rules';
import {
  ACTIVE_SERVER_KEY,
  OverlaySession,
  shownServer,
  type ActiveServerSource,
  type OverlayState,
} from './overlaySession';
import './overlay.css';

/** The preference as the main window writes it; other windows hear of it through "storage". */
const activeServer: ActiveServerSource = {
  get: () => getPref(ACTIVE_SERVER_KEY),
  onChange(fn) {
    const on = (e: StorageEvent) => {
      // A null key means the whole store was cleared.
      if (e.key === ACTIVE_SERVER_KEY || e.key === null) fn(getPref(ACTIVE_SERVER_KEY));
    };
    window.addEventListener('storage', on);
    return () => window.removeEventListener('storage', on);
  },
};

const EMPTY: OverlayState = { servers: [], activeServerId: null, missions: [], error: null };
const noSession = { subscribe: () => () => undefined, getSnapshot: () => EMPTY };

/** Lets whatever lies behind the window show around the panel. */
function useTransparentPage() {
  useEffect(() => {
    const targets = [document.documentElement, document.body];
    const before = targets.map((el) => el.style.background);
    for (const el of targets) el.style.background = 'transparent';
    return () => targets.forEach((el, i) => (el.style.background = before[i] ?? ''));
  }, []);
}

export function OverlayPanel({ createSession }: { createSession?: () => OverlaySession }) {
  useTransparentPage();
  const [session, setSession] = useState<OverlaySession | null>(null);
  useEffect(() => {
    const s =
      createSession?.() ?? new OverlaySession({ api, gateway: new GatewayClient(), active: activeServer });
    setSession(s);
    s.start();
    return () => s.stop();
  }, [createSession]);
  const source = session ?? noSession;
  const state = useSyncExternalStore(source.subscribe, source.getSnapshot, source.getSnapshot);
  const server = shownServer(state);
  const missions = orderMissions(state.missions);
  const open = missions.filter((q) => !q.done).length;

  const close = () => {
    const platform = getPlatform();
    // The browser's overlay is a popup of its own, which can close itself.
    if (platform.isDesktop) platform.toggleOverlay().catch(() => undefined);
    else window.close();
  };

  return (
    <div className="overlay-window">
      <div className="overlay-panel">
        <header className="overlay-header" {...dragArea}>
          <IconChecklist size={12} className="overlay-accent" />
          <span className="overlay-name truncate" {...dragArea}>
            {server ? server.name : 'Missões'}
          </span>
          <span className="overlay-count" {...dragArea}>
            {open}
          </span>
          <span className="overlay-grip" {...dragArea}>
            <IconGrip size={12} />
          </span>
          <button type="button" className="overlay-close" aria-label="Fechar overlay" onClick={close}>
            <IconClose size={12} />
          </button>
        </header>
        <div className="overlay-body">
          {state.error !== null && <div className="overlay-error">{state.error}</div>}
          {!server && state.error === null && (
            <div className="overlay-note">Abra um servidor na janela principal.</div>
          )}
          {server && missions.length === 0 && (
            <div className="overlay-note">Sem missões — adicione na aba Missões do servidor.</div>
          )}
          {missions.map((q) => (
            <button
              key={q.id}
              type="button"
              className="overlay-row"
              data-done={q.done}
              aria-pressed={q.done}
              onClick={() => session?.toggle(q.id)}
            >
              <span className="overlay-check">{q.done && <IconCheck size={10} />}</span>
              <span className="overlay-title truncate">{q.title}</span>
            </button>
          ))}
        </div>
      </div>
    </div>
  );
}

export default OverlayPanel;
