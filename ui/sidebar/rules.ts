import type { Category, Server, TextChannel, VoiceRoom } from '../../model/records';

export type SidebarEntry =
  | { kind: 'text'; channel: TextChannel }
  | { kind: 'voice'; channel: VoiceRoom }
  | { kind: 'category'; category: Category; collapsed: boolean };

/**
 * Rows below the missions entry: uncategorised text channels, then
 * uncategorised rooms, then each category with (unless collapsed) its text
 * channels and rooms, all in the server record's order.
 */
export function sidebarEntries(
  server: Pick<Server, 'categories' | 'textChannels' | 'voiceRooms'>,
  collapsed: ReadonlySet<string>,
): SidebarEntry[] {
  const out: SidebarEntry[] = [];
  const push = (categoryId: string | null) => {
    for (const c of server.textChannels)
      if (c.categoryId === categoryId) out.push({ kind: 'text', channel: c });
    for (const c of server.voiceRooms)
      if (c.categoryId === categoryId) out.push({ kind: 'voice', channel: c });
  };
  push(null);
  for (const category of server.categories) {
    const isCollapsed = collapsed.has(category.id);
    out.push({ kind: 'category', category, collapsed: isCollapsed });
    if (!isCollapsed) push(category.id);
  }
  return out;
}

export const COLLAPSED_KEY = 'vorna.collapsed';

/** A stored value that is not a JSON array of strings reads as empty. */
export function parseCollapsed(raw: string | null): Set<string> {
  if (raw === null) return new Set();
  try {
    const v: unknown = JSON.parse(raw);
    if (Array.isArray(v) && v.every((x) => typeof x === 'string')) return new Set(v as string[]);
  } catch {
    // Malformed JSON: start with nothing collapsed.
  }
  return new Set();
}

/** Targets offered under "Mover para" for a channel: other categories, then "Sem categoria" when filed. */
export function moveTargets(
  categories: readonly Category[],
  channelCategoryId: string | null,
): Array<{ id: string | null; label: string }> {
  const out: Array<{ id: string | null; label: string }> = categories
    .filter((c) => c.id !== channelCategoryId)
    .map((c) => ({ id: c.id, label: c.name }));
  if (channelCategoryId !== null) out.push({ id: null, label: 'Sem categoria' });
  return out;
}
