import { useLayoutEffect, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import { friendStateOf, statusOf } from '../../state/selectors';
import type { ProfileTarget } from '../../state/types';
import { useSubmit } from '../common/useSubmit';
import { useDismiss } from '../menu/useDismiss';
import { shallowEqual, useSession, useSessionActions } from '../session';
import { Avatar } from '../shell/Avatar';
import { IconChat, IconCheck, IconCrown, IconSpeaker } from '../shell/icons';
import { unscaledViewport, useUiScale } from '../shell/uiScale';
import { IconAddPerson } from './icons';
import { PresenceDot } from './PresenceAvatar';
import { RoleChip } from './RoleChip';
import { UserVolume } from './UserVolume';
import {
  cardPosition,
  cardUserOf,
  failureText,
  friendActionOf,
  liftToFit,
  presenceOf,
  voiceLineOf,
  type CardUser,
  type VoiceLine,
} from './rules';
import './profile.css';

const ignore = () => undefined;

/** The user card, shown while a profile is asked for and its person is known. */
export function ProfilePopover() {
  const target = useSession((s) => s.profileTarget);
  const signedIn = useSession((s) => s.user !== null);
  if (!target || !signedIn) return null;
  // Keyed by the person: volume, opening flag and error start afresh for each one.
  return <ProfileCard key={target.userId} target={target} />;
}

function sameCardUser(a: CardUser | null, b: CardUser | null): boolean {
  if (a === null || b === null) return a === b;
  return (
    a.name === b.name &&
    a.image === b.image &&
    a.member === b.member &&
    a.color === b.color &&
    a.ownsServer === b.ownsServer &&
    shallowEqual(a.roles, b.roles)
  );
}

function ProfileCard({ target }: { target: ProfileTarget }) {
  const act = useSessionActions();
  const id = target.userId;
  const user = useSession((s) => cardUserOf(s, id), sameCardUser);
  const status = useSession((s) => statusOf(s, id));
  const isSelf = useSession((s) => s.user?.id === id);
  const ref = useRef<HTMLDivElement>(null);
  useDismiss(ref, act.closeProfile);
  useUiScale();

  const viewport = unscaledViewport();
  const { left, top } = cardPosition(target.x, target.y, viewport);
  const [lifted, setLifted] = useState<number | null>(null);
  const found = user !== null;
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    // Kept in view as its contents grow (a voice line, an error under the button).
    const fit = () => {
      const next = liftToFit(top, el.offsetHeight, unscaledViewport().height);
      setLifted(next === top ? null : next);
    };
    fit();
    if (typeof ResizeObserver === 'undefined') return;
    const watch = new ResizeObserver(fit);
    watch.observe(el);
    return () => watch.disconnect();
  }, [top, found]);

  if (!user) return null;
  const presence = presenceOf(status);
  const host = document.getElementById('root') ?? document.body;
  return createPortal(
    <div
      ref={ref}
      className="profile-card"
      role="dialog"
      aria-label={`Perfil de ${user.name}`}
      style={{ left, top: lifted ?? top }}
      onContextMenu={(e) => e.preventDefault()}
    >
      <div className="pc-banner" style={{ background: user.color ? `${user.color}33` : undefined }} />
      <div className="pc-body">
        <div className="pc-top">
          <Avatar name={user.name} image={user.image} size={64} className="pc-avatar" />
          <span className="pc-presence">
            <PresenceDot status={status} size={8} />
            {presence.label}
          </span>
        </div>
        <div className="pc-name" style={{ color: user.color ?? undefined }}>
          <span className="pc-name-text">{user.name}</span>
          {user.ownsServer ? <IconCrown size={14} className="pc-crown" label="Dono" /> : null}
          {isSelf ? <span className="pc-you">(você)</span> : null}
        </div>
        {user.roles.length > 0 ? (
          <div className="pc-roles">
            <div className="pc-caption">Cargos</div>
            <div className="pc-chips">
              {user.roles.map((r) => (
                <RoleChip key={r.id} role={r} />
              ))}
            </div>
          </div>
        ) : null}
        <VoiceBox userId={id} isSelf={isSelf} />
        {isSelf ? null : <Actions userId={id} />}
        <div className="pc-volume">
          <UserVolume userId={id} name={user.name} />
        </div>
      </div>
    </div>,
    host,
  );
}

function VoiceBox({ userId, isSelf }: { userId: string; isSelf: boolean }) {
  const act = useSessionActions();
  const line = useSession((s): VoiceLine | null => voiceLineOf(s, userId), shallowEqual);
  const connected = useSession((s) => s.call.connectedRoomId);
  if (!line) return null;

  const watch = async () => {
    act.closeProfile();
    if (connected !== line.roomId) {
      try {
        await act.joinRoom(line.roomId);
      } catch {
        // Without the room there is no stream to watch.
        return;
      }
    }
    act.watchStream(userId, true);
  };

  return (
    <div className="pc-voice">
      {line.sharing ? (
        <span className="live-badge">Live</span>
      ) : (
        <IconSpeaker size={14} className="pc-voice-icon" />
      )}
      <span className="pc-voice-text">
        {line.sharing ? 'Transmitindo em ' : 'Em voz em '}
        <span className="pc-voice-room">{line.roomName}</span>
        <span className="pc-voice-server"> · {line.serverName}</span>
      </span>
      {!isSelf && line.sharing ? (
        <button type="button" className="pc-voice-btn watch" onClick={() => void watch()}>
          Assistir
        </button>
      ) : connected !== line.roomId ? (
        <button
          type="button"
          className="pc-voice-btn"
          onClick={() => {
            act.joinRoom(line.roomId).catch(ignore);
            act.closeProfile();
          }}
        >
          Entrar
        </button>
      ) : null}
    </div>
  );
}

function Actions({ userId }: { userId: string }) {
  const act = useSessionActions();
  const state = useSession((s) => friendStateOf(s, userId), shallowEqual);
  const opening = useSubmit(failureText);
  const action = friendActionOf(state);

  const message = () => {
    if (opening.busy) return;
    void opening.run(async () => {
      await act.openDmWith(userId);
      act.closeProfile();
    });
  };

  return (
    <div className="pc-actions">
      <button type="button" className="pc-message" disabled={opening.busy} onClick={message}>
        <IconChat size={16} />
        {opening.busy ? 'Abrindo…' : 'Mensagem'}
      </button>
      {opening.error ? <p className="pc-error">{opening.error}</p> : null}
      <div className="pc-friend">
        {action.kind === 'add' ? (
          <button
            type="button"
            className="pc-friend-btn"
            onClick={() => act.sendFriendRequest({ userId }).catch(ignore)}
          >
            <IconAddPerson size={14} />
            Adicionar amigo
          </button>
        ) : action.kind === 'cancel' ? (
          <button
            type="button"
            className="pc-friend-btn"
            onClick={() => act.removeFriend(action.linkId).catch(ignore)}
          >
            Pedido enviado · cancelar
          </button>
        ) : action.kind === 'answer' ? (
          <>
            <button
              type="button"
              className="pc-friend-btn strong"
              onClick={() => act.acceptFriend(action.linkId).catch(ignore)}
            >
              Aceitar amizade
            </button>
            <button
              type="button"
              className="pc-friend-btn"
              onClick={() => act.removeFriend(action.linkId).catch(ignore)}
            >
              Recusar
            </button>
          </>
        ) : action.kind === 'friends' ? (
          <span className="pc-friends">
            <IconCheck size={12} className="pc-friends-check" />
            Amigos
          </span>
        ) : null}
      </div>
    </div>
  );
}
