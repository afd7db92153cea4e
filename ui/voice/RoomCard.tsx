// The connected room's card above the own user's row: room name, connection
// line, camera, screen sharing and leaving.
import { useRef, useState } from 'react';
import * as sel from '../../state/selectors';
import { useSession, useSessionActions } from '../session';
import { BarButton } from './BarButton';
import { connectedLine } from './layout';
import { Camera, Leave, Screen, Swap } from './icons';
import { ShareDialog, TransmissionPanel } from './ShareControls';

export default function RoomCard() {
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
