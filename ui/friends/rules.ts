// Pure rules of the home, the friends screen and the profile card.
import { rolesOfMember, memberColor, type Member, type PresenceStatus, type Role } from '../../model';
import { getRoom, getServer } from '../../state/selectors';
import type { FriendState, SessionState } from '../../state/types';

export const CARD_WIDTH = 280;
/** Height the card is assumed to take when it is kept off the bottom edge. */
export const CARD_HEIGHT = 340;

/** Label and dot colour (a theme token) of a presence, the same everywhere. */
export function presenceOf(status: PresenceStatus): {
  label: string;
  tone: 'accent' | 'danger-soft' | 'text-3';
} {
  if (status === 'online') return { label: 'Online', tone: 'accent' };
  if (status === 'dnd') return { label: 'Ocupado', tone: 'danger-soft' };
  return { label: 'Offline', tone: 'text-3' };
}

/** What the card offers for a friendship, by the state of the link with that user. */
export type FriendAction =
  | { kind: 'none' }
  | { kind: 'add' }
  | { kind: 'cancel'; linkId: string }
  | { kind: 'answer'; linkId: string }
  | { kind: 'friends' };

export function friendActionOf(state: FriendState): FriendAction {
  switch (state.kind) {
    case 'self':
      return { kind: 'none' };
    case 'none':
      return { kind: 'add' };
    case 'outgoing':
      return { kind: 'cancel', linkId: state.linkId };
    case 'incoming':
      return { kind: 'answer', linkId: state.linkId };
    case 'friend':
      return { kind: 'friends' };
  }
}

/** Where the card goes for a press at (x, y), inside a viewport in interface pixels. */
export function cardPosition(
  x: number,
  y: number,
  viewport: { width: number; height: number },
): { left: number; top: number } {
  return {
    left: Math.max(8, Math.min(x, viewport.width - CARD_WIDTH - 12)),
    top: Math.max(8, Math.min(y, viewport.height - CARD_HEIGHT)),
  };
}

/**
 * The card is taller than assumed (roles, a voice line, friendship buttons):
 * lift it so its foot stays 8 px above the window's, never above the top margin.
 */
export function liftToFit(top: number, height: number, viewportHeight: number): number {
  if (top + height <= viewportHeight - 8) return top;
  return Math.max(8, viewportHeight - height - 8);
}

export interface CardUser {
  id: string;
  name: string;
  image: string | null;
  /** The member record in the active server, when he is one. */
  member: Member | null;
  roles: readonly Role[];
  color: string | null;
  ownsServer: boolean;
}

/**
 * The person a card is about: the member of the active server, else the
 * first member of that id in the server list, else the other side of a
 * conversation, else the signed-in user himself. None when unknown.
 */
export function cardUserOf(s: SessionState, userId: string): CardUser | null {
  const active = s.activeServerId ? getServer(s, s.activeServerId) : null;
  const member = active?.members.find((m) => m.id === userId) ?? null;
  const found =
    member ??
    s.serverList.flatMap((x) => x.members).find((m) => m.id === userId) ??
    s.dms.find((d) => d.other.id === userId)?.other ??
    (s.user?.id === userId ? s.user : null);
  if (!found) return null;
  return {
    id: userId,
    name: found.name,
    image: found.image ?? null,
    member,
    roles: active && member ? rolesOfMember(active, member) : [],
    color: active && member ? memberColor(active, member) : null,
    ownsServer: active?.ownerId === userId,
  };
}

export interface VoiceLine {
  roomId: string;
  roomName: string;
  serverName: string;
  sharing: boolean;
}

/** The voice room the user is in, when it belongs to one of the listed servers. */
export function voiceLineOf(s: SessionState, userId: string): VoiceLine | null {
  const vs = s.call.voiceStateByUser[userId];
  if (!vs?.roomId) return null;
  const at = getRoom(s, vs.roomId);
  if (!at) return null;
  return { roomId: at.room.id, roomName: at.room.name, serverName: at.server.name, sharing: vs.sharing };
}

/** Text shown for a failed request: the error's own message, else a generic one. */
export function failureText(err: unknown): string {
  return err instanceof Error && err.message ? err.message : 'Não deu certo.';
}

/** One line of a conversation row: the last message (own ones marked), or the empty text. */
export function previewOf(
  dm: { lastMessage: { authorId: string; content: string } | null },
  meId: string | undefined,
): string {
  const last = dm.lastMessage;
  if (!last) return 'Sem mensagens ainda';
  return last.authorId === meId ? `Você: ${last.content}` : last.content;
}
