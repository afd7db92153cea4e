// The voice bar at the foot of the side column: the connected-room card and
// the own user's row with status, mute, deafen and settings.
import { useLayoutEffect, useRef, useState } from 'react';
import type { OwnStatus } from '../../model';
import * as sel from '../../state/selectors';
import { ContextMenu, MenuLabel } from '../menu/ContextMenu';
import { pointerPoint } from '../menu/placement';
import { Avatar } from '../shell/Avatar';
import { unscaledViewport } from '../shell/uiScale';
import { useSession, useSessionActions } from '../session';
import { openSettings } from '../settings/opener';
import { connectedLine, ownStatusLine } from './layout';
import { Camera, Gear, Headphones, HeadphonesOff, Leave, Mic, MicOff, Screen, Swap } from './icons';
import { ShareDialog, TransmissionPanel } from './ShareControls';
import './voice.css';

function BarButton({
  label,
  pressed,
  accent,
  onClick,
  children,
  tooltip,
  innerRef,
}: {
  label: string;
  pressed?: boolean;
  accent?: boolean;
  onClick: () => void;
  children: React.ReactNode;
  tooltip?: string;
  innerRef?: React.Ref<HTMLButtonElement>;
}) {
  return (
    <button
      ref={innerRef}
      type="button"
      className={`voice-bar-btn${pressed ? ' pressed' : ''}${accent ? ' accent' : ''}`}
      title={tooltip ?? label}
      aria-label={label}
      aria-pressed={pressed === undefined ? undefined : pressed}
      onClick={onClick}
    >
      {children}
    </button>
  );
}

const STATUSES: Array<{ value: OwnStatus; label: string; hint: string; dot: string }> = [
  { value: 'online', label: 'Online', hint: 'Recebe notificações', dot: 'accent' },
  { value: 'dnd', label: 'Ocupado', hint: 'Sem notificações do Windows', dot: 'danger-soft' },
  { value: 'invisible', label: 'Invisível', hint: 'Aparece offline, recebe notificações', dot: 'text-3' },
];

function dotOf(status: OwnStatus): string {
  return status === 'dnd' ? 'danger-soft' : status === 'invisible' ? 'text-3' : 'accent';
}

function RoomCard() {
  const actions = useSessionActions();
  const roomId = useSession((s) => s.call.connectedRoomId);
  const roomName = useSession((s) =>
    s.call.connectedRoomId ? (sel.getRoom(s, s.call.connectedRoomId)?.room.name ?? '') : '',
  );
  const latency = useSession((s) => s.call.latencyMs);
  const cameraOn = useSession((s) => s.call.cameraOn);
  const sharing = useSession((s) => s.call.sharing);
  const [dialog, setDialog] = useState(false);
  const [panel, setPanel] = useState(false);
  const shareBtn = useRef<HTMLButtonElement>(null);
  // The panel closes by itself when the share ends; neither it nor the dialog
  // outlives the call (a dialog left open would pop up again at the next join).
  if (panel && !sharing) setPanel(false);
  if (dialog && !roomId) setDialog(false);
  if (!roomId) return null;
  return (
    <div className="voice-card">
      {panel ? <TransmissionPanel onClose={() => setPanel(false)} anchor={shareBtn.current} /> : null}
      <div className="voice-card-text">
        <div className="voice-card-room">
          <span className="dot accent" />
          <span className="truncate">{roomName}</span>
        </div>
        <div className="voice-card-status">{connectedLine(latency)}</div>
      </div>
      <div className="voice-card-buttons">
        <BarButton
          label={cameraOn ? 'Desligar câmera' : 'Ligar câmera'}
          pressed={cameraOn}
          onClick={() => void actions.toggleCamera()}
        >
          <Camera />
        </BarButton>
        {sharing ? (
          <BarButton label="Trocar janela" onClick={() => void actions.switchShareSource()}>
            <Swap />
          </BarButton>
        ) : null}
        {sharing ? (
          <BarButton
            innerRef={shareBtn}
            label="Parar de compartilhar"
            tooltip="Opções da transmissão"
            pressed
            accent
            onClick={() => setPanel((p) => !p)}
          >
            <Screen />
          </BarButton>
        ) : (
          <BarButton label="Compartilhar tela" onClick={() => setDialog(true)}>
            <Screen />
          </BarButton>
        )}
        <BarButton label="Sair da sala" onClick={() => void actions.leaveRoom()}>
          <Leave />
        </BarButton>
      </div>
      <ShareDialog open={dialog} onClose={() => setDialog(false)} />
    </div>
  );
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
      <RoomCard />
      <UserRow />
    </div>
  );
}
