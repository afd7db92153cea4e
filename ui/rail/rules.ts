import type { Server } from '../../model/records';

/**
 * Server order after dropping `dragged` on `target`: the dragged id goes
 * immediately before the target's place in the list without it. Null when
 * nothing changes hands (no drag, or a drop on itself).
 */
export function reorderAfterDrop(
  ids: readonly string[],
  dragged: string | null,
  target: string,
): string[] | null {
  if (!dragged || dragged === target) return null;
  const rest = ids.filter((id) => id !== dragged);
  const at = rest.indexOf(target);
  if (at < 0) return null;
  rest.splice(at, 0, dragged);
  return rest;
}

export type ActivityMark = 'live' | 'voice' | null;

export function activityMark(
  server: Pick<Server, 'voiceRooms'>,
  participantsOf: (roomId: string) => ReadonlyArray<{ sharing: boolean }>,
): ActivityMark {
  let voice = false;
  for (const room of server.voiceRooms) {
    const people = participantsOf(room.id);
    if (people.some((p) => p.sharing)) return 'live';
    if (people.length > 0) voice = true;
  }
  return voice ? 'voice' : null;
}

/** Count badge text: "99+" above 99. */
export function badgeText(count: number): string {
  return count > 99 ? '99+' : String(count);
}

/** Text the add-server dialog shows for a failed create or join. */
export function addServerErrorText(err: unknown): string {
  const code =
    typeof err === 'object' && err !== null && 'code' in err && 'status' in err
      ? (err as { code: unknown }).code
      : undefined;
  switch (code) {
    case 'invalid_invite':
      return 'Convite não encontrado. Confira o código.';
    case 'banned':
      return 'Você foi banido deste servidor.';
    case 'network':
      return 'Servidor fora do ar. Tente de novo.';
    default:
      return 'Algo deu errado. Tente de novo.';
  }
}
