import type { Quest } from '../../model';
import type { SessionState } from '../types';

export function setQuests(state: SessionState, serverId: string, quests: readonly Quest[]): SessionState {
  const requested = state.questsRequested.has(serverId)
    ? state.questsRequested
    : new Set([...state.questsRequested, serverId]);
  return {
    ...state,
    questsRequested: requested,
    questsByServer: { ...state.questsByServer, [serverId]: quests },
  };
}

/** After deleting a server's last mission the answer is empty, so the quest is found by id. */
export function removeQuestEverywhere(state: SessionState, questId: string): SessionState {
  let changed = false;
  const questsByServer: Record<string, readonly Quest[]> = {};
  for (const [serverId, list] of Object.entries(state.questsByServer)) {
    const kept = list.filter((q) => q.id !== questId);
    changed ||= kept.length !== list.length;
    questsByServer[serverId] = kept.length !== list.length ? kept : list;
  }
  return changed ? { ...state, questsByServer } : state;
}

export function withRequested(set: ReadonlySet<string>, id: string, present: boolean): ReadonlySet<string> {
  if (set.has(id) === present) return set;
  const next = new Set(set);
  if (present) next.add(id);
  else next.delete(id);
  return next;
}
