// The missions list as both windows show it, and what an edit or an add
// turns into. Pure functions so the panel and the overlay agree.
import { QUEST_TITLE_MAX, type Quest } from '../../model';

/** Open missions first, then done ones; each group keeps the server's order. */
export function orderMissions(quests: readonly Quest[]): Quest[] {
  return [...quests.filter((q) => !q.done), ...quests.filter((q) => q.done)];
}

export interface MissionCounts {
  open: number;
  done: number;
}

export function countMissions(quests: readonly Quest[]): MissionCounts {
  let done = 0;
  for (const q of quests) if (q.done) done++;
  return { open: quests.length - done, done };
}

/** "1 aberta · 2 concluídas". */
export function countsLine({ open, done }: MissionCounts): string {
  return `${open} ${open === 1 ? 'aberta' : 'abertas'} · ${done} ${done === 1 ? 'concluída' : 'concluídas'}`;
}

function fits(title: string): boolean {
  return title.length > 0 && title.length <= QUEST_TITLE_MAX;
}

/** The title to add, or null when the field holds nothing worth sending. */
export function titleToAdd(text: string): string | null {
  const title = text.trim();
  return fits(title) ? title : null;
}

/**
 * The title a finished edit sends, or null when it sends nothing: empty,
 * unchanged, too long for the backend, or the mission is gone meanwhile.
 */
export function renameOutcome(text: string, current: Quest | undefined): string | null {
  const title = text.trim();
  if (!current || !fits(title) || title === current.title) return null;
  return title;
}

/** Who ticked a mission off, by name when the user is known. */
export function doneByLabel(
  doneBy: string | null,
  nameOf: (userId: string) => string | undefined,
): string | null {
  if (!doneBy) return null;
  return nameOf(doneBy) ?? doneBy;
}
