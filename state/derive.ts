import type { DmChannel, FriendLists, Server, UserSummary } from '../model';
import type { DirectoryEntry, SessionState, UserDirectory } from './types';

export function unreadTotal(dms: readonly DmChannel[], friends: FriendLists): number {
  let total = friends.incoming.length;
  for (const dm of dms) total += dm.unread;
  return total;
}

/** Members of all servers in list order (later entries win), then the signed-in user. */
export function buildUserDirectory(servers: readonly Server[], user: UserSummary | null): UserDirectory {
  const dir = new Map<string, DirectoryEntry>();
  for (const server of servers) {
    for (const m of server.members) dir.set(m.id, { name: m.name, image: m.image ?? null });
  }
  if (user) dir.set(user.id, { name: user.name, image: user.image ?? null });
  return dir;
}

/**
 * Fills the derived fields of a new snapshot. Each is recomputed only when
 * its inputs changed identity, so a chat message does not rebuild the user
 * directory of a hundred servers.
 */
export function derive(prev: SessionState | null, next: SessionState): SessionState {
  const viewedChannelId =
    next.activeServerId === null ? null : (next.viewedChannelByServer[next.activeServerId] ?? null);
  const dmUnreadTotal =
    prev && prev.dms === next.dms && prev.friends === next.friends
      ? prev.dmUnreadTotal
      : unreadTotal(next.dms, next.friends);
  const userDirectory =
    prev && prev.serverList === next.serverList && prev.user === next.user
      ? prev.userDirectory
      : buildUserDirectory(next.serverList, next.user);
  if (
    viewedChannelId === next.viewedChannelId &&
    dmUnreadTotal === next.dmUnreadTotal &&
    userDirectory === next.userDirectory
  ) {
    return next;
  }
  return { ...next, viewedChannelId, dmUnreadTotal, userDirectory };
}
