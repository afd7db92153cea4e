// The voice bar at the foot of the side column: the connected-room card and
// the own user's row with status, mute, deafen and settings.
import { lazy, Suspense, useLayoutEffect, useRef, useState } from 'react';
import type { OwnStatus } from '../../model';
import { ContextMenu, MenuLabel } from '../menu/ContextMenu';
import { pointerPoint } from '../menu/placement';
import { Avatar } from '../shell/Avatar';
import { unscaledViewport } from '../shell/uiScale';
import { useSession, useSessionActions } from '../session';
import { openSettings } from '../settings/opener';
import { BarButton } from './BarButton';
import { ownStatusLine } from './layout';
import { Gear, Headphones, HeadphonesOff, Mic, MicOff } from './icons';
import './voice.css';

const STATUSES: Array<{ value: OwnStatus; label: string; hint: string; dot: string }> = [
  { value: 'online', label: 'Online', hint: 'Recebe notificações', dot: 'accent' },
  { value: 'dnd', label: 'Ocupado', hint: 'Sem notificações do Windows', dot: 'danger-soft' },
  { value: 'invisible', label: 'Invisível', hint: 'Aparece offline, recebe notificações', dot: 'text-3' },
];

function dotOf(status: OwnStatus): string {
  return status === 'dnd' ? 'danger-soft' : status === 'invisible' ? 'text-3' : 'accent';
}

// The card's controls (camera, sharing and its dialogs) load with the first call.
const RoomCard = lazy(() => import('./RoomCard'));

function RoomCardSlot() {
  const inCall = useSession((s) => s.call.connectedRoomId !== null);
  return inCall ? (
    <Suspense fallback={null}>
      <RoomCard />
    </Suspense>
  ) : null;
}

function UserRow() {
  const actions = useSessionActions();
  const user = useSession((s) => s.user);
  const status = useSession((s) => s.myStatus);
  const gatewayConnected = useSession((s) => s.gatewayStatus === 'connected');
  const muted = useSession((s) => s.call.selfMuted);
  const deafened = useSession((s) => s.call.selfDeafened);
  const [menu, setMenu] = useState<{ x: number; y: number } | null>(null);
  if (!user) return null;
  const openMenu = (e: React.MouseEvent) => {
    const at = pointerPoint(e);
    setMenu({ x: at.x, y: at.y - 8 });
  };
  const micOff = muted || deafened;
  return (
    <div className="voice-user">
      <button
        type="button"
        className="voice-user-avatar"
        title="Mudar status"
        aria-label="Mudar status"
        onClick={openMenu}
      >
        <Avatar name={user.name} image={user.image} size={28} />
        <span className={`status-dot ${dotOf(status)}`} />
      </button>
      <button type="button" className="voice-user-text" title="Mudar status" onClick={openMenu}>
        <span className="voice-user-name truncate">{user.name}</span>
        <span className="voice-user-status">
          {ownStatusLine({ gatewayConnected, deafened, muted, status })}
        </span>
      </button>
      <BarButton
        label={micOff ? 'Desmutar' : 'Mutar'}
        pressed={micOff}
        onClick={() => void actions.toggleMute()}
      >
        {micOff ? <MicOff /> : <Mic />}
      </BarButton>
      <BarButton
        label={deafened ? 'Voltar a ouvir' : 'Ensurdecer'}
        pressed={deafened}
        onClick={() => void actions.toggleDeafen()}
      >
        {deafened ? <HeadphonesOff /> : <Headphones />}
      </BarButton>
      <BarButton label="Configurações" onClick={() => openSettings()}>
        <Gear />
      </BarButton>
      {menu ? (
        <StatusMenu
          x={menu.x}
          y={menu.y}
          current={status}
          onChoose={(value) => {
            actions.setMyStatus(value);
            setMenu(null);
          }}
          onClose={() => setMenu(null)}
        />
      ) : null}
    </div>
  );
}

function StatusMenu({
  x,
  y,
  current,
  onChoose,
  onClose,
}: {
  x: number;
  y: number;
  current: OwnStatus;
  onChoose: (value: OwnStatus) => void;
  onClose: () => void;
}) {
  // Opened from the foot of the window: a menu placed at the pointer would run
  // past the bottom edge and hide the last statuses, so it is lifted to fit.
  const marker = useRef<HTMLSpanElement>(null);
  const [top, setTop] = useState(y);
  useLayoutEffect(() => {
    const panel = marker.current?.closest<HTMLElement>('.ctx-menu');
    const height = panel?.offsetHeight ?? 0;
    const bottom = unscaledViewport().height - 8;
    setTop(height > 0 && y + height > bottom ? Math.max(0, bottom - height) : y);
  }, [y]);
  return (
    <ContextMenu x={x} y={top} onClose={onClose} label="Status">
      <span ref={marker} hidden />
      <MenuLabel>Status</MenuLabel>
      {STATUSES.map((s) => (
        <button
          key={s.value}
          type="button"
          role="menuitem"
          className="ctx-item status-item"
          onClick={() => onChoose(s.value)}
        >
          <span className={`status-dot inline ${s.dot}`} />
          <span className="status-text">
            <span>{s.label}</span>
            <span className="status-hint">{s.hint}</span>
          </span>
          {s.value === current ? <span className="status-check">✓</span> : null}
        </button>
      ))}
    </ContextMenu>
  );
}

export function VoiceBar() {
  return (
    <div className="voice-bar">
      <RoomCardSlot />
      <UserRow />
    </div>
  );
}
